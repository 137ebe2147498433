/*
 * Makes, removes and copies through the wide Windows calls, with UTF-8 paths converted by Wide;
 * removal empties a directory depth first, as RemoveDirectoryW takes empty ones only.
 */
#include "tests/support/ScratchDir.h"

#include <windows.h>

namespace testsupport {
namespace {

std::wstring Wide(const std::string& utf8) { return FromUtf8(utf8).wstring(); }

void RemoveWideTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // A link is removed as itself and not entered, so what it points to stays.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // DeleteFileW refuses read-only files.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str()); // a directory link
        return;
    }
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                RemoveWideTree(path + L"\\" + name);
        } while (FindNextFileW(find, &entry));
        // The search handle holds the directory open, so it must close before the removal.
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

bool MakeDirectory(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

void RemoveTree(const std::string& path) { RemoveWideTree(Wide(path)); }

bool CopyProgram(const std::string& from, const std::string& to) {
    // TRUE makes an existing target a failure.
    return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), TRUE) != 0;
}

} // namespace testsupport
