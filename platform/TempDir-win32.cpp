/*
 * Tries the per-user folder under local application data first, then a randomly named directory in
 * the system's temporary folder. UserTempDir looks up both bases and passes them to UserTempDirIn,
 * which returns an empty string when neither gives a private directory. The fallback is held in a
 * function-local static, so later calls get the same directory whatever `tmp` they pass, and its
 * destructor removes it at exit.
 */
#include "platform/TempDir.h"

#include <shlobj.h>

#include "platform/Guid.h"
#include "platform/PrivateSecurity-win32.h"
#include "platform/UserDirs.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

bool IsAbsolute(const char* path) {
    // The && chain stops at the terminating zero, so a short string is not read past its end.
    // "C:\x" and "\\server\share" pass; "C:x" and "\x" do not, as they depend on the current
    // directory or drive.
    return path && ((path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
                    ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')));
}

// A fresh private directory of this process's own, made when the usual place cannot be used and
// removed at exit (the clients have deleted their cookie files by then).
class CFreshDir {
public:
    explicit CFreshDir(const std::string& tmp) {
        CPrivateSecurity security;
        const std::string name = tmp + "\\orlapen-" + NewGuidRegistryForm();
        // CreateDirectoryW fails when the name exists, so a set m_path means this process made the
        // directory.
        if (security.Attributes() && CreateDirectoryW(Widen(name).c_str(), security.Attributes()))
            m_path = name;
    }
    ~CFreshDir() {
        if (!m_path.empty())
            RemoveDirectoryW(Widen(m_path).c_str());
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
    // Privacy is checked again on every call, as the directory may have changed since it was made.
    return dir.Path().empty() || !IsPrivateDirectory(dir.Path()) ? std::string() : dir.Path() + "\\";
}

std::string LocalAppData() {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = Narrow(path, wcslen(path));
    CoTaskMemFree(path);
    return folder;
}

std::string SharedTemp() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    // A result above MAX_PATH is the size needed, with no path stored, so it counts as a failure.
    std::string tmp = n > 0 && n <= MAX_PATH ? Narrow(path, n) : std::string();
    while (!tmp.empty() && (tmp.back() == '\\' || tmp.back() == '/'))
        tmp.pop_back();
    return tmp;
}

} // namespace

std::string UserTempDir() {
    const std::string base = LocalAppData();
    return UserTempDirIn(base.empty() ? nullptr : base.c_str(), SharedTemp());
}

std::string UserTempDirIn(const char* runtimeDir, const std::string& tmp) {
    if (IsAbsolute(runtimeDir)) {
        const std::string dir = std::string(runtimeDir) + "\\Orlapen\\temp";
        if (MakePrivateDirs(dir))
            return dir + "\\";
    }
    return tmp.empty() ? std::string() : FreshPrivateDir(tmp);
}

} // namespace platform
