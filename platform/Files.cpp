/*
 * Works on file names, not contents, through single system calls whose results become plain bools.
 * RenameNoReplace asks the kernel for one atomic step and turns to the link-and-unlink pair only
 * where that is unsupported.
 */
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two can mean that the kernel or file system lacks the flag; other errors, such as
    // EEXIST for a taken target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    return RenameNoReplaceByLink(from, to);
}

bool RenameNoReplaceByLink(const std::string& from, const std::string& to) {
    // link() refuses an existing target just as RENAME_NOREPLACE does.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    if (unlink(from.c_str()) != 0) {
        // Takes the new name back, so that a failed move does not leave the file under both.
        unlink(to.c_str());
        return false;
    }
    return true;
}

bool RenameExchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    return false;
#endif
}

} // namespace platform
