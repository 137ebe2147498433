/*
 * Judges a file by its owner and mode bits, and clears the umask for an object's lifetime.
 */
#include "tests/support/Permissions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool IsPrivateToThisUser(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself; 0640 & 077 leaves 040, so a group-readable file fails.
    return lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

COpenToEverybody::COpenToEverybody(const std::string& dir) : m_savedMask(umask(0)) {
    chmod(dir.c_str(), 0777);
}

COpenToEverybody::~COpenToEverybody() { umask(static_cast<mode_t>(m_savedMask)); }

} // namespace testsupport
