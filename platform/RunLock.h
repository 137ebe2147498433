// One study run of an account at a time, across every process of this user: the window, the
// command-line program and the scheduled runs. The lock is a file under StateDir()/runs, named
// after the account, held open and locked by the process that studies (flock on Linux; on Windows
// a file opened for nobody else). The system lets go of it when the process ends in any way, a
// crash or a kill included, so a lock never outlives its process.
//
// Any thread; the object is the hold, released by its destructor.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class CRunLock {
public:
    enum class State {
        Held,      // this object holds the account's lock
        Busy,      // another process (or another object here) holds it
        NoLock,    // the lock file could not be made: the run goes on unguarded
    };

    // Tries once, without waiting. `dir` empty: StateDir() + "/runs". Account in code page 936.
    explicit CRunLock(const std::string& account, const std::string& dir = {});
    ~CRunLock();
    CRunLock(const CRunLock&) = delete;
    CRunLock& operator=(const CRunLock&) = delete;

    State GetState() const { return m_state; }

private:
    State m_state = State::NoLock;
    std::intptr_t m_handle = -1; // the open file (a descriptor or a handle); -1 when none
};

// The lock file of `account` in `dir` (StateDir() + "/runs" when empty): the account's bytes in
// hexadecimal, so that no account can name another path. Empty when no state directory is known.
std::string RunLockPath(const std::string& account, const std::string& dir = {});

} // namespace platform
