// The user's private temporary directory, where the HTTP clients keep their cookie files.
//
// /tmp is shared between users on Linux, and a cookie file holds the training site's sign-in, so
// the directory must belong to this user alone: $XDG_RUNTIME_DIR/orlapen when the runtime directory
// is usable, otherwise /tmp/orlapen-<uid>. It is created with mode 0700 when missing, and refused
// when it is a symlink, belongs to another user or is open to group or others. When neither can be
// used, a fresh private directory is made with mkdtemp for the process and removed at exit. Never
// the current directory.
// Any thread.
#pragma once

#include <string>

namespace platform {

// The directory with a trailing '/', or an empty string when no private directory can be had at
// all (then no cookie file is kept).
std::string UserTempDir();

// The same choice with the runtime directory (may be null) and the shared temporary directory
// given, for tests. The fresh directory is made once per process, under the first `tmp` that
// needs one.
std::string UserTempDirIn(const char* runtimeDir, const std::string& tmp);

} // namespace platform
