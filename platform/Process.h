// Other programs and this one: starting a program without a shell, opening an address in the
// desktop's browser, and the path of the running program's own file. Paths and arguments are
// UTF-8. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The system's number for a process; -1 for none.
using ProcessId = std::int64_t;

// Starts `program` (a path, not searched for unless `searchPath`) with `arguments` as argv[1...],
// argv[0] being `program`; each argument reaches the new program exactly as given, whatever it
// holds (spaces, quotes, shell characters: no shell is involved). On Linux the child gets a clean
// signal mask and default signal dispositions. The child is not waited for. Returns its id, or -1
// when it could not be started (a missing or unstartable program included); the reason goes to
// stderr.
ProcessId SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                       bool searchPath = false);

// Opens `url` in the desktop's browser: xdg-open (found through PATH) on Linux, the shell's
// handler for the address on Windows. False when that could not be started.
bool OpenInBrowser(const std::string& url);

// The running program's own file, absolute; empty when it cannot be had.
std::string ExecutablePath();

// This process's id.
ProcessId OwnProcessId();

} // namespace platform
