#include "update/ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>

extern char** environ;

namespace {

// Owns a posix_spawnattr_t.
class SpawnAttributes {
public:
    SpawnAttributes() { m_bReady = posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes() {
        if (m_bReady)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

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

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool bSearchPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (!attributes.ResetSignals()) {
        std::fprintf(stderr, "orlapen: cannot prepare to start %s\n", program.c_str());
        return -1;
    }
    pid_t pid = -1;
    const int error =
        bSearchPath ? posix_spawnp(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ);
    if (error != 0) {
        std::fprintf(stderr, "orlapen: cannot start %s: %s\n", program.c_str(), std::strerror(error));
        return -1;
    }
    return pid;
}

bool StartProgram(const std::string& program, const std::string& argument) {
    return SpawnProgram(program, {argument}) > 0;
}

bool OpenInBrowser(const std::string& url) {
    return SpawnProgram("xdg-open", {url}, true) > 0;
}
