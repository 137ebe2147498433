// Where this copy finds its releases on the vendor's server, below ORLAPEN_VENDOR_URL. Each system,
// and on Windows each processor, has a manifest and a program file of its own, so that a copy never
// installs a program built for another (whose signature would be just as valid). Linux and the
// 64-bit Windows program keep the paths their copies have always asked for; the 32-bit Windows
// program asks under "windows-x86".
#pragma once

// The update manifest: the current release tag, exactly 9 bytes.
const char* UpdateManifestPath();
// The signed program file.
const char* UpdateProgramPath();

// A Windows release carries the command-line program too, signed on its own with the release's
// tag, and a copy updates both together when it was installed with both (PartnerProgramName beside
// the program). Null on Linux, whose copies hold the one program.
const char* UpdatePartnerPath();
// The command-line program's file name beside the desktop program; null where there is none.
const char* PartnerProgramName();
