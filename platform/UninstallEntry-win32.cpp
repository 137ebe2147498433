/*
 * Opens the entry, checks that it belongs to the given folder, and writes the version only when it
 * differs. The folder is compared before DisplayVersion is read, so another copy's entry is never
 * changed. The result starts as failed and keeps that value when the write is refused. All
 * branches meet at the one RegCloseKey.
 */
#include "platform/UninstallEntry.h"

#include "platform/WideText-win32.h"

namespace platform {

namespace {

// A string value of the key; false when it is missing or no string.
bool ReadString(HKEY key, const wchar_t* value, std::wstring& text) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The extra character keeps &buffer[0] valid for an empty value and rounds up an odd byte
    // count: 10 bytes give 5 + 1 = 6 characters. A value that grows between the two queries makes
    // the second one fail.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &bytes) != ERROR_SUCCESS)
        return false;
    // The stored string may or may not end with its terminator.
    buffer.resize(bytes / sizeof(wchar_t));
    while (!buffer.empty() && buffer.back() == L'\0')
        buffer.pop_back();
    text = buffer;
    return true;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    // "C:\App\" becomes "C:\App", but three characters are kept so that "C:\" does not turn into
    // "C:", which means the drive's current directory.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    const std::wstring wa = WithoutTrailingSeparator(a);
    const std::wstring wb = WithoutTrailingSeparator(b);
    // Ordinal comparison with TRUE ignores case without regard to the user's locale.
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

} // namespace

UninstallEntryUpdate SetUninstallDisplayVersion(const std::string& name, const std::string& directory,
                                                const std::string& version) {
    const std::wstring subkey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Widen(name);
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return UninstallEntryUpdate::noEntry;
    if (opened != ERROR_SUCCESS)
        return UninstallEntryUpdate::failed;
    UninstallEntryUpdate result = UninstallEntryUpdate::failed;
    std::wstring location;
    std::wstring shown;
    const std::wstring wanted = Widen(version);
    // A missing or non-string InstallLocation also counts as another copy, since nothing ties the
    // entry to this folder.
    if (!ReadString(key, L"InstallLocation", location) || !SameFolder(location, Widen(directory))) {
        result = UninstallEntryUpdate::otherCopy;
    } else if (ReadString(key, L"DisplayVersion", shown) && shown == wanted) {
        // A DisplayVersion that is missing or no string does not end here; it goes on to the
        // write.
        result = UninstallEntryUpdate::unchanged;
    } else if (RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(wanted.c_str()),
                              static_cast<DWORD>((wanted.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS) {
        result = UninstallEntryUpdate::updated;
    }
    RegCloseKey(key);
    return result;
}

} // namespace platform
