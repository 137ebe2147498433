// Reading the account's password for the command-line program: from the terminal without echo,
// or the first line of standard input when it is not a terminal. Never from the arguments or the
// environment, where other local users could read it. Main thread.
#pragma once

#include <optional>
#include <string>

// The password as typed (UTF-8, line end removed); nullopt when input ended before a line.
std::optional<std::string> ReadPassword(const std::string& promptUtf8);
