// Release tags whose download this user's program refused at the signature check, so that a
// release it can never install (signed with a key it does not trust, say) does not send every start
// down the update road again.
//
// Kept in the user's state directory: $XDG_STATE_HOME/orlapen/ when that is an absolute path, else
// ~/.local/state/orlapen/ (directory 0700), file "refused-releases" (0600), one tag per line.
// Unreadable, missing or damaged state counts as nothing refused; lines that are not a release tag
// are ignored. Nothing here is ever fatal. UI thread.
#pragma once

#include <string>

// The state file's path; empty when neither XDG_STATE_HOME nor HOME gives a directory.
std::string RefusedReleasesPath();

bool IsRefusedRelease(const std::string& path, const std::string& tag);

// Adds `tag` (kept with the most recent few others); false when the state cannot be written.
bool RecordRefusedRelease(const std::string& path, const std::string& tag);
