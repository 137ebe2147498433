#include "platform/Process.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Owns a posix_spawnattr_t.
class CSpawnAttributes {
public:
    CSpawnAttributes() { m_bReady = posix_spawnattr_init(&m_attr) == 0; }
    ~CSpawnAttributes() {
        if (m_bReady)
            posix_spawnattr_destroy(&m_attr);
    }
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;

    // Whatever this process blocked or ignored (libcurl ignores SIGPIPE, for one) is not the
    // new program's business.
    bool ResetSignals() {
        if (!m_bReady)
            return false;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawnattr_setsigmask(&m_attr, &none) == 0 &&
               posix_spawnattr_setsigdefault(&m_attr, &all) == 0 &&
               posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* Get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
    bool m_bReady = false;
};

} // namespace

ProcessId SpawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    CSpawnAttributes attributes;
    if (!attributes.ResetSignals()) {
        std::fprintf(stderr, "orlapen: cannot prepare to start %s\n", program.c_str());
        return -1;
    }
    pid_t pid = -1;
    const int error =
        searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ)
                   : posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ);
    if (error != 0) {
        std::fprintf(stderr, "orlapen: cannot start %s: %s\n", program.c_str(), std::strerror(error));
        return -1;
    }
    return pid;
}

bool OpenInBrowser(const std::string& url) {
    return SpawnProgram("xdg-open", {url}, true) > 0;
}

std::string ExecutablePath() {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

ProcessId OwnProcessId() {
    return static_cast<ProcessId>(getpid());
}

} // namespace platform
