/*
 * Wraps the POSIX file calls so that new private files are open to their owner alone, whole-file
 * reads refuse a symbolic link, and a file can be replaced in one step. Reading runs open, fstat
 * and ReadAll on one descriptor; writing runs open, WriteAll and close, with a rename added for
 * replacement. CDescriptor closes the file on the early returns. Failure comes back as false,
 * null, a status or an empty list, so callers must look at the result.
 */
#include "platform/Files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Owns one open file descriptor.
class CDescriptor {
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    ~CDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now; false when the close reported an error (a write that did not reach the disk).
    bool Close() {
        // Forgets the number before closing: the system may hand it out again at once, and a
        // second close by the destructor could then hit another file.
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // write() may take only a part: if it accepts 6 of 10 bytes, the next call offers the last 4.
    // An empty string makes no call and succeeds.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads `size` bytes and insists that nothing follows them.
bool ReadAll(int fd, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the file ended before the expected size, so it shrank after it was
        // measured: an error, not a shorter result.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // Catches a file that grew after its size was taken; end of file is the one accepted answer.
    char extra;
    return read(fd, &extra, 1) == 0;
}

} // namespace

const char PATH_SEPARATORS[] = "/";

bool SamePath(const std::string& a, const std::string& b) { return a == b; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
    // lstat() looks at the name itself, so a symbolic link whose target is missing still counts as
    // existing.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the kernel or the file system does not support the flag, and lead
    // to the fallback. Others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    return RenameNoReplaceByLink(from, to);
}

bool RenameNoReplaceByLink(const std::string& from, const std::string& to) {
    // link() refuses an existing target just as RENAME_NOREPLACE does.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    // Between the two calls the file has both names. If the old one cannot be removed, the new one
    // is taken away again, so that a failure leaves the file under its old name.
    if (unlink(from.c_str()) != 0) {
        unlink(to.c_str());
        return false;
    }
    return true;
}

bool RenameExchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
    // Both names must exist; they trade places in one step, so neither is missing in between.
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    return false;
#endif
}

FileContents ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    FileContents contents;
    // O_NOFOLLOW with fstat on the same descriptor: what is checked is what is read. O_NONBLOCK
    // keeps a FIFO planted under the name from blocking the open.
    const CDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file.Get() < 0)
        contents.status = errno == ELOOP ? FileRead::symlink : FileRead::cannotOpen;
    else if (fstat(file.Get(), &st) != 0)
        contents.status = FileRead::readError;
    else if (!S_ISREG(st.st_mode))
        contents.status = FileRead::notRegularFile;
    else if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        contents.status = FileRead::tooLarge;
    else if (!ReadAll(file.Get(), static_cast<std::size_t>(st.st_size), contents.bytes))
        contents.status = FileRead::readError;
    else
        contents.status = FileRead::ok;
    // ReadAll may have filled part of the buffer before it failed; callers get all the bytes or
    // none.
    if (contents.status != FileRead::ok)
        contents.bytes.clear();
    return contents;
}

bool CreatePrivateFile(const std::string& path) {
    // O_EXCL turns any existing name, even a dangling symbolic link, into a failure.
    CDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file.Get() >= 0 && file.Close();
}

bool WritePrivateFile(const std::string& path, const std::string& bytes) {
    // The mode applies only when the file is created; an existing one keeps its permissions.
    // O_TRUNC drops the old content at once, so a failed write does not bring it back.
    CDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        return false;
    const bool written = WriteAll(file.Get(), bytes);
    return file.Close() && written;
}

bool ReplaceFilePrivately(const std::string& path, const std::string& tempPath, const std::string& bytes) {
    // A temporary file left by an interrupted run would make O_EXCL fail below.
    unlink(tempPath.c_str());
    CDescriptor file(open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        return false;
    const bool written = WriteAll(file.Get(), bytes);
    // The rename comes last: `path` keeps its old content until the new file is fully written and
    // closed. Both paths must lie on one file system, or rename() fails.
    if (!file.Close() || !written || rename(tempPath.c_str(), path.c_str()) != 0) {
        unlink(tempPath.c_str());
        return false;
    }
    return true;
}

std::FILE* AppendToPrivateFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "a");
    if (!stream) {
        // close() may overwrite errno, which holds the reason why fdopen() failed.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (!stream)
        return names;
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(stream);
    return names;
}

bool CopyPermissions(const std::string& from, const std::string& to) {
    struct stat st {};
    // Only the nine read, write and execute bits pass: 04755 becomes 0755, without set-user-ID.
    return stat(from.c_str(), &st) == 0 && chmod(to.c_str(), st.st_mode & 0777) == 0;
}

bool MayRenameInItsDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos)
        return false;
    // For "/a" the slash is at 0 and the directory is "/"; for "/opt/a" it is "/opt". A bare name
    // was refused above.
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat dirStat {};
    struct stat fileStat {};
    if (stat(dir.c_str(), &dirStat) != 0 || lstat(path.c_str(), &fileStat) != 0)
        return false;
    // A rename needs write and search permission on the directory (access() also answers no on a
    // read-only file system, for root too).
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return false;
    // In a sticky directory (like /tmp) only the owner of the file or of the directory may rename.
    const uid_t uid = geteuid();
    if ((dirStat.st_mode & S_ISVTX) != 0 && uid != 0 && uid != fileStat.st_uid && uid != dirStat.st_uid)
        return false;
    return true;
}

} // namespace platform
