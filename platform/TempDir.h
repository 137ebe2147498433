// The user's private temporary directory, where the HTTP clients keep their cookie files. A cookie
// file holds the training site's sign-in, so the directory must belong to this user alone. Never
// the current directory.
//
// Linux: /tmp is shared between users, so $XDG_RUNTIME_DIR/orlapen when the runtime directory is
// usable, otherwise /tmp/orlapen-<uid>. It is created with mode 0700 when missing, and refused
// when it is a symlink, belongs to another user or is open to group or others.
// Windows: %LOCALAPPDATA%\Orlapen\temp, created with a DACL that lets only this user in (the
// private descriptor of platform/Files.h), and refused when it is a reparse point, is owned by
// someone else or lets anyone else in.
// When neither can be used, a fresh private directory is made in the system's shared temporary
// directory for the process and removed at exit.
// Any thread.
#pragma once

#include <string>

namespace platform {

// The directory with a trailing separator, or an empty string when no private directory can be
// had at all (then no cookie file is kept).
std::string UserTempDir();

// The same choice with the base directory (may be null: the runtime directory on Linux, the local
// application data on Windows) and the shared temporary directory given, for tests. The fresh
// directory is made once per process, under the first `tmp` that needs one.
std::string UserTempDirIn(const char* runtimeDir, const std::string& tmp);

} // namespace platform
