// The user's private temporary directory, where the HTTP clients keep their cookie files.
//
// /tmp is shared between users on Linux, and a cookie file holds the training site's sign-in, so
// the directory must belong to this user alone: $XDG_RUNTIME_DIR/orlapen when the runtime directory
// is usable, otherwise /tmp/orlapen-<uid>. It is created with mode 0700 when missing, and refused
// when it is a symlink, belongs to another user or is open to group or others.
// Any thread.
#pragma once

#include <string>

namespace platform {

// The directory with a trailing '/', or an empty string when no private directory can be had.
std::string UserTempDir();

} // namespace platform
