#include "platform/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A directory that only this user can enter: a real directory (not a symlink), ours, no group or
// other permission bits.
bool IsPrivateDir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Creates `path` with mode 0700 when missing, then insists that it is private. An existing
// directory that is not private is refused rather than repaired: someone else may have made it.
bool EnsurePrivateDir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateDir(path);
}

} // namespace

std::string UserTempDir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::string base = runtime;
        if (IsPrivateDir(base)) {
            std::string dir = base + "/orlapen";
            if (EnsurePrivateDir(dir))
                return dir + "/";
        }
    }
    std::string dir = "/tmp/orlapen-" + std::to_string(geteuid());
    if (EnsurePrivateDir(dir))
        return dir + "/";
    return {};
}

} // namespace platform
