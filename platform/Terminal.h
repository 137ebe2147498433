// The terminal (the console on Windows) as the command-line program sees it. Main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when `stream` is a terminal (a console on Windows), not a file, a pipe or a null device.
bool IsTerminal(std::FILE* stream);

// True when `stream` is a terminal that redraws a line in place ("\r" and the erase sequence
// ESC [ K): every terminal on Linux; on Windows a console whose virtual-terminal processing is on
// or could be switched on here (Windows 10 and later, Wine), never Windows 7's, which would print
// the sequence as characters.
bool CanRedrawLine(std::FILE* stream);

// Shows `promptUtf8` on standard error and reads one line typed at the terminal on standard input
// with the typed characters not shown. Echo goes off before the prompt shows (so nothing typed
// after it is shown) and comes back on every way out; the line end is shown as a new line. The
// line as UTF-8, its end removed. When input ends before a line end, what was typed so far, or
// nullopt when that is nothing; the same, or nullopt, when a stop request
// (platform/StopRequests.h) breaks the read, which the caller tells by asking for one. Only for a
// terminal: see IsTerminal(stdin).
std::optional<std::string> ReadLineUnechoed(std::string_view promptUtf8);

// Writes UTF-8 text to `stream` and flushes it. Bytes as they are to a file, a pipe or a Linux
// terminal; on a Windows console through the console's wide call, so that the text shows whatever
// the console's code page (the C runtime would pass the bytes through the ANSI code page).
void WriteText(std::FILE* stream, std::string_view utf8);

} // namespace platform
