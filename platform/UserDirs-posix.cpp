#include "platform/UserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // No HOME (a service started without one): the password database still knows.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

std::string BaseDir(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::string(value) + "/orlapen";
    const std::string home = HomeDir();
    return home.empty() ? std::string() : home + "/" + underHome + "/orlapen";
}

} // namespace

std::string ConfigDir() {
    return BaseDir("XDG_CONFIG_HOME", ".config");
}

std::string StateDir() {
    return BaseDir("XDG_STATE_HOME", ".local/state");
}

bool MakePrivateDirs(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    // Parents such as ~/.local are made 0700 too when missing; existing ones are left as they are.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace platform
