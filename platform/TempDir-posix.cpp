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

// A fresh private directory of this process's own, made when neither usual place can be used and
// removed at exit (the clients have deleted their cookie files by then).
class CFreshDir {
public:
    explicit CFreshDir(const std::string& tmp) {
        std::string name = tmp + "/orlapen-XXXXXX";
        if (mkdtemp(name.data()) != nullptr)
            m_path = name;
    }
    ~CFreshDir() {
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    CFreshDir(const CFreshDir&) = delete;
    CFreshDir& operator=(const CFreshDir&) = delete;

    // Empty when none could be made.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string FreshPrivateDir(const std::string& tmp) {
    static const CFreshDir dir(tmp); // made once, on first need; thread-safe
    return dir.Path().empty() || !IsPrivateDir(dir.Path()) ? std::string() : dir.Path() + "/";
}

} // namespace

std::string UserTempDir() {
    return UserTempDirIn(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

std::string UserTempDirIn(const char* runtime, const std::string& tmp) {
    if (runtime && runtime[0] == '/') {
        std::string base = runtime;
        if (IsPrivateDir(base)) {
            std::string dir = base + "/orlapen";
            if (EnsurePrivateDir(dir))
                return dir + "/";
        }
    }
    std::string dir = tmp + "/orlapen-" + std::to_string(geteuid());
    if (EnsurePrivateDir(dir))
        return dir + "/";
    return FreshPrivateDir(tmp);
}

} // namespace platform
