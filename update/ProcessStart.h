// Starting other programs without a shell: the new program file after a swap, and the desktop's
// browser for the vendor's home page. Any thread.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts `program` (a path, not searched in PATH unless `bSearchPath`) with `arguments` as
// argv[1...], argv[0] being `program`. The child gets a clean signal mask and default signal
// dispositions and is not waited for. Returns its pid, or -1 when it could not be started (an
// exec failure included: posix_spawn reports it).
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool bSearchPath = false);

// The new program after a swap, with the old file's path as its one argument.
bool StartProgram(const std::string& program, const std::string& argument);

// Opens `url` in the desktop's browser through xdg-open.
bool OpenInBrowser(const std::string& url);
