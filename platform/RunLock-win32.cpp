// The lock is the open file itself: opened with no sharing, so nobody else can open it while it
// is open. The system closes the handles of a process that ends, however it ends.
#include "platform/RunLock.h"

#include <windows.h>

#include "platform/PrivateSecurity-win32.h"
#include "platform/UserDirs.h"
#include "platform/WideText-win32.h"

namespace platform {

CRunLock::CRunLock(const std::string& account, const std::string& dir) {
    const std::string path = RunLockPath(account, dir);
    if (path.empty() || !MakePrivateDirs(path.substr(0, path.rfind('/'))))
        return;
    CPrivateSecurity security;
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.Attributes(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_state = GetLastError() == ERROR_SHARING_VIOLATION ? State::Busy : State::NoLock;
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    m_state = State::Held;
}

CRunLock::~CRunLock() {
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace platform
