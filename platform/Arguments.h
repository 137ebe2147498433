// The program's command-line arguments as UTF-8, the program's name first. On Linux they are
// main's argv as the system gave them. On Windows main's narrow argv is in the ANSI code page,
// which cannot hold every name: they are taken from the wide command line instead, split by the
// system's own rules. Main thread, at start-up.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv);

// An argv-style view of `arguments` (null-terminated), valid while `arguments` lives and is
// not changed.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments);

} // namespace platform
