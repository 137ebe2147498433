/*
 * Gives the same file operations through the wide-character Windows API, widening each path just
 * before the call. Private files get their security descriptor from CPrivateSecurity at creation,
 * where the POSIX side passes a mode. CHandle owns each open file until it is closed or, for an
 * append stream, handed to the C runtime. Links are recognised by the reparse-point attribute:
 * reading opens the link itself and checks that handle, while writing and appending look at the
 * name before they open it. Failures are reported as false, null, a status or an empty list, and
 * appending also sets errno.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include "platform/Guid.h"
#include "platform/PrivateSecurity-win32.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

// Owns one file handle.
class CHandle {
public:
    // The empty state is INVALID_HANDLE_VALUE, which CreateFileW returns on failure; null would
    // not be recognised as empty.
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() {
        if (Valid())
            CloseHandle(m_handle);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    // Gives up ownership: the caller must close the handle or pass it on, and the destructor then
    // does nothing.
    HANDLE Release() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now; false when the close reported an error.
    bool Close() { return CloseHandle(Release()) != 0; }

private:
    HANDLE m_handle;
};

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in 32 bits, so a large buffer goes out in pieces of at most 1 GiB: 2.5
        // GiB take at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        // A successful call that wrote nothing also ends the loop, which would otherwise never
        // advance.
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Opens for reading without following a reparse point under the name: the handle is then the
// link itself, which the caller recognises and refuses.
HANDLE OpenForReading(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that ReadWholeFile can report
    // notRegularFile instead of cannotOpen. Full sharing keeps this reader from blocking others
    // who write, rename or delete the file.
    return CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Translates the system's error into the errno that callers of a C stream function expect; codes
// not listed become EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

} // namespace

const char PATH_SEPARATORS[] = "\\/";

bool SamePath(const std::string& a, const std::string& b) {
    // Ignores case but does not normalise: "C:\A" equals "c:\a", while "C:/A" differs from both.
    // The ordinal comparison does not depend on the user's language.
    const std::wstring wa = Widen(a);
    const std::wstring wb = Widen(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool FileExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameNoReplaceByLink(const std::string& from, const std::string& to) {
    if (!CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr))
        return false;
    // Undoes the new link when the old name cannot be deleted, so that a failure does not leave
    // the file with two names.
    if (!DeleteFileW(Widen(from).c_str())) {
        DeleteFileW(Widen(to).c_str());
        return false;
    }
    return true;
}

// Windows has no call that swaps two names in one step.
bool RenameExchange(const std::string&, const std::string&) { return false; }

FileContents ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    FileContents contents;
    CHandle file(OpenForReading(path));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!file.Valid()) {
        contents.status = FileRead::cannotOpen;
        return contents;
    }
    if (!GetFileInformationByHandle(file.Get(), &info)) {
        // Devices and pipes may not support this query, so the handle's type decides between a
        // failed disk read and something that is no file.
        contents.status = GetFileType(file.Get()) == FILE_TYPE_DISK ? FileRead::readError : FileRead::notRegularFile;
        return contents;
    }
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    const std::uint64_t size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        contents.status = FileRead::symlink;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(file.Get()) != FILE_TYPE_DISK)
        contents.status = FileRead::notRegularFile;
    else if (size > maxBytes)
        contents.status = FileRead::tooLarge;
    else {
        // The size was checked against maxBytes first, so the limit also bounds this allocation.
        contents.bytes.resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        bool ok = true;
        while (ok && done < contents.bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.bytes.size() - done, 1u << 30));
            DWORD read = 0;
            // Success with zero bytes means that the file ended early; it counts as an error,
            // since the size was fixed above.
            ok = ReadFile(file.Get(), contents.bytes.data() + done, chunk, &read, nullptr) && read > 0;
            done += read;
        }
        char extra;
        DWORD more = 0;
        // At the end of a file ReadFile succeeds with zero bytes. One byte more means that the
        // file grew after it was measured, and the result is refused.
        ok = ok && ReadFile(file.Get(), &extra, 1, &more, nullptr) && more == 0;
        contents.status = ok ? FileRead::ok : FileRead::readError;
    }
    if (contents.status != FileRead::ok)
        contents.bytes.clear();
    return contents;
}

bool CreatePrivateFile(const std::string& path) {
    CPrivateSecurity security;
    // Null attributes would make CreateFileW apply default security, so the function stops before
    // the file exists.
    if (!security.Attributes())
        return false;
    CHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid() && file.Close();
}

bool WritePrivateFile(const std::string& path, const std::string& bytes) {
    if (IsReparsePoint(path))
        return false;
    CPrivateSecurity security;
    if (!security.Attributes())
        return false;
    // OPEN_ALWAYS keeps an existing file's security; a new one gets the private descriptor.
    CHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, security.Attributes(), OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return false;
    // OPEN_ALWAYS does not truncate. The file pointer is still at 0, so SetEndOfFile empties the
    // file first; otherwise a shorter text would keep the old tail.
    const bool written = SetEndOfFile(file.Get()) && WriteAll(file.Get(), bytes);
    return file.Close() && written;
}

bool ReplaceFilePrivately(const std::string& path, const std::string& tempPath, const std::string& bytes) {
    const std::wstring temp = Widen(tempPath);
    // Clears a leftover temporary file, which would make CREATE_NEW fail. The result is ignored,
    // since usually there is none.
    DeleteFileW(temp.c_str());
    CPrivateSecurity security;
    if (!security.Attributes())
        return false;
    CHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return false;
    const bool written = WriteAll(file.Get(), bytes);
    // Close() must come before the move: the handle shares nothing, so the file could not be
    // renamed while it is open. `path` keeps its old content unless writing and closing both
    // succeeded.
    if (!file.Close() || !written ||
        !MoveFileExW(temp.c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

std::FILE* AppendToPrivateFile(const std::string& path) {
    if (IsReparsePoint(path)) {
        errno = ELOOP;
        return nullptr;
    }
    CPrivateSecurity security;
    // With FILE_APPEND_DATA and no general write right, the system puts each write at the current
    // end of the file, whatever the position. Others may read and write meanwhile, but not delete
    // or rename it.
    CHandle file(CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             security.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
    if (!security.Attributes() || !file.Valid()) {
        errno = security.Attributes() ? ErrnoOf(GetLastError()) : EACCES;
        return nullptr;
    }
    // On failure here the CHandle still owns the handle and closes it on return.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_APPEND | _O_BINARY);
    if (fd < 0)
        return nullptr;
    file.Release(); // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, "ab");
    if (!stream) {
        const int error = errno;
        // Closes the underlying handle as well, so the CHandle had to let go of it before; errno
        // is kept across the call.
        _close(fd);
        errno = error;
    }
    return stream;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Widen(dir + "\\*").c_str(), &entry);
    // A directory that cannot be opened gives the same empty list as one without entries.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the body runs before the next one
    // is asked for.
    do {
        const std::string name = Narrow(entry.cFileName, wcslen(entry.cFileName));
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

// Copies nothing here: true says only that both names exist, and `to` keeps the security it
// already has.
bool CopyPermissions(const std::string& from, const std::string& to) {
    return FileExists(from) && FileExists(to);
}

bool MayRenameInItsDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of(PATH_SEPARATORS);
    // A bare name without a separator is refused, as is a file that does not exist.
    if (path.empty() || slash == std::string::npos || !FileExists(path))
        return false;
    // Whether this user may make (and so rename) files there is the directory's ACL's business,
    // with UAC's filtered token on top: a file made and deleted at once asks the system itself.
    const std::string probe = path.substr(0, slash + 1) + "orlapen-probe-" + NewGuidRegistryForm() + ".tmp";
    // For "C:\app\x.exe" the probe lies in "C:\app\". CREATE_NEW cannot touch an existing file,
    // and FILE_FLAG_DELETE_ON_CLOSE removes the probe when `file` goes out of scope. Asking for
    // DELETE tests that right along with creation.
    CHandle file(CreateFileW(Widen(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.Valid();
}

} // namespace platform
