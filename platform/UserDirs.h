// Where the programs keep what outlives a run: the freedesktop base directories of this user.
//
// ConfigDir: $XDG_CONFIG_HOME/orlapen, else ~/.config/orlapen (settings, such as the last account).
// StateDir:  $XDG_STATE_HOME/orlapen, else ~/.local/state/orlapen (run logs, update state).
// A variable that is empty or not an absolute path is ignored, as the base-directory rules for those
// variables ask. Paths come without a trailing '/'; empty when no home directory is known.
// Any thread. None of them throws.
#pragma once

#include <string>

namespace platform {

std::string ConfigDir();
std::string StateDir();

// Creates `path` and any missing parents; the directories made are 0700. True when `path` is then
// a directory that only this user can enter (ours, not a symlink, no group or other bits).
bool MakePrivateDirs(const std::string& path);

} // namespace platform
