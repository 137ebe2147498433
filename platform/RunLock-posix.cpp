// flock belongs to the open file description: the kernel drops it when the last descriptor of it
// is closed, which process exit does however the process ends. A second open of the same file,
// in this process or another, is refused while it is held.
#include "platform/RunLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/UserDirs.h"

namespace platform {

CRunLock::CRunLock(const std::string& account, const std::string& dir) {
    const std::string path = RunLockPath(account, dir);
    if (path.empty() || !MakePrivateDirs(path.substr(0, path.rfind('/'))))
        return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_state = errno == EWOULDBLOCK ? State::Busy : State::NoLock;
        ::close(fd);
        return;
    }
    m_handle = fd;
    m_state = State::Held;
}

CRunLock::~CRunLock() {
    // The file stays: removing it would race with a process that has just opened it and is about
    // to lock it, leaving two holders of two different files.
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

} // namespace platform
