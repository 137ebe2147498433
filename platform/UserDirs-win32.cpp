/*
 * Names the configuration folder under roaming application data and the state folder under local
 * application data, and creates directory chains private to the user. ConfigDir and StateDir only
 * build names, empty when the system gives no folder; MakePrivateDirs does the creating. It gives
 * each missing level the private descriptor, then checks the last directory alone and reports
 * failure through errno.
 */
#include "platform/UserDirs.h"

#include <cerrno>

#include <shlobj.h>

#include "platform/PrivateSecurity-win32.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = Narrow(path, wcslen(path));
    CoTaskMemFree(path);
    return folder;
}

std::string AppDir(REFKNOWNFOLDERID id) {
    const std::string folder = KnownFolder(id);
    return folder.empty() ? std::string() : folder + "\\Orlapen";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the components below the root begin: after "X:\" or after "\\server\share\".
std::size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t end = path.find_first_of("\\/", 2); // after the server
        // In "\\srv\share\a" the separators found are at 5 and 11, so the root length is 12. npos
        // is passed on as it is, because npos + 1 would wrap to 0 and restart the search.
        end = end == std::string::npos ? end : path.find_first_of("\\/", end + 1); // after the share
        return end == std::string::npos ? std::string::npos : end + 1;
    }
    return std::string::npos; // relative, or on the current drive only
}

} // namespace

std::string ConfigDir() { return AppDir(FOLDERID_RoamingAppData); }

std::string StateDir() { return AppDir(FOLDERID_LocalAppData); }

bool MakePrivateDirs(const std::string& path) {
    const std::size_t root = RootLength(path);
    // A bare root such as "C:\" (root 3, size 3) is refused too, as it leaves nothing to create.
    if (root == std::string::npos || root >= path.size()) {
        errno = EINVAL;
        return false;
    }
    CPrivateSecurity security;
    if (!security.Attributes()) {
        errno = EACCES;
        return false;
    }
    // Existing parents (the user's profile folders) are left as they are.
    for (std::size_t end = path.find_first_of("\\/", root); ; end = path.find_first_of("\\/", end + 1)) {
        const std::string part = path.substr(0, end);
        // A doubled or trailing separator gives a part that ends in one; it is skipped because the
        // pass before handled that level.
        if (!part.empty() && !IsSeparator(part.back()) &&
            !CreateDirectoryW(Widen(part).c_str(), security.Attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    // ERROR_ALREADY_EXISTS was accepted above, and it also comes for a file or a directory with
    // other rights, so the final path must still pass this check.
    if (!IsPrivateDirectory(path)) {
        errno = EACCES;
        return false;
    }
    return true;
}

} // namespace platform
