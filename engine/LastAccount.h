// The desktop program remembers the account that last signed in, so the user need not type it
// again: one line of UTF-8 in ConfigDir()/account (directory 0700, file 0600). Never a password.
// A missing, unreadable or corrupt file is simply no remembered account. UI thread.
#pragma once

#include <string>

// The remembered account in code page 936, or empty.
std::string LoadLastAccount(const std::string& configDir);
// Replaces the remembered account; false when it could not be written (nothing else happens).
bool SaveLastAccount(const std::string& configDir, const std::string& accountCp936);
