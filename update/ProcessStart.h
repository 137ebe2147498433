// The programs the update road starts: the new program file after a swap, and the desktop's
// browser for the vendor's home page (platform/Process.h starts them, without a shell). Any
// thread.
#pragma once

#include <string>

// The new program after a swap, with the old file's path as its one argument.
bool StartProgram(const std::string& program, const std::string& argument);

// Opens `url` in the desktop's browser.
bool OpenInBrowser(const std::string& url);
