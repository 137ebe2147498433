// Where this system's copies find their releases on the vendor's server, below
// ORLAPEN_VENDOR_URL. Each system has a manifest and a program file of its own, so that a copy
// never installs a program built for another system (whose signature would be just as valid).
// Linux keeps the paths its copies have always asked for.
#pragma once

// The update manifest: the current release tag, exactly 9 bytes.
extern const char UPDATE_MANIFEST_PATH[];
// The signed program file.
extern const char UPDATE_PROGRAM_PATH[];
