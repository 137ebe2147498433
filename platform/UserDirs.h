// Where the programs keep what outlives a run.
//
// Linux, the freedesktop base directories of this user:
//   ConfigDir: $XDG_CONFIG_HOME/orlapen, else ~/.config/orlapen (settings, such as the last account).
//   StateDir:  $XDG_STATE_HOME/orlapen, else ~/.local/state/orlapen (run logs, update state).
//   A variable that is empty or not an absolute path is ignored, as the base-directory rules for
//   those variables ask.
// Windows, the user's known folders:
//   ConfigDir: %APPDATA%\Orlapen (the roaming application data).
//   StateDir:  %LOCALAPPDATA%\Orlapen (this machine's application data).
// Paths come without a trailing separator; empty when no home directory is known.
// Any thread. None of them throws.
#pragma once

#include <string>

namespace platform {

std::string ConfigDir();
std::string StateDir();

// Creates `path` (absolute) and any missing parents, each private when this makes it (0700 on
// Linux; on Windows the private descriptor of platform/Files.h). True when `path` is then a
// directory that only this user can enter (ours, not a symlink, nobody else let in). When false,
// errno tells why as well as it can (EEXIST: something else is in the way, or not private).
bool MakePrivateDirs(const std::string& path);

} // namespace platform
