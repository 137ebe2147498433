// The terminal (the console on Windows) as the command-line program sees it. Main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// True when `stream` is a terminal (a console on Windows), not a file, a pipe or a null device.
bool IsTerminal(std::FILE* stream);

// Reads one line typed at the terminal on standard input with the typed characters not shown;
// echo comes back on every way out, and the line end is shown as a new line. The line as UTF-8,
// its end removed; when input ends (or a stop request, platform/StopRequests.h, breaks the read)
// before a line end, what was typed so far, or nullopt when that is nothing. Only for a terminal:
// see IsTerminal(stdin).
std::optional<std::string> ReadLineUnechoed();

// Makes what the program writes as UTF-8 show as such on the terminal: the console's output code
// page on Windows; nothing to do on Linux, whose terminals take UTF-8.
void ShowUtf8Output();

} // namespace platform
