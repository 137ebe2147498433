// orlapen-sitesim: serves the simulated training site with the demo account on 127.0.0.1 until
// SIGINT or SIGTERM.
#include "tools/sitesim/SiteSim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

namespace {

constexpr const char* kUsage =
    "Usage: orlapen-sitesim [--port N] [--expire-after N]\n"
    "Serves the simulated training site on http://127.0.0.1:N (N = 0: any free port).\n"
    "Demo account: demo / demo123.\n"
    "  --port N          port to listen on (default 0)\n"
    "  --expire-after N  end the sign-in after N more requests\n"
    "  --help            show this text\n";

bool ParseNumber(const char* text, long min, long max, int& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    int expireAfter = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue && ParseNumber(argv[i + 1], 0, 65535, port)) {
            ++i;
        } else if (arg == "--expire-after" && hasValue &&
                   ParseNumber(argv[i + 1], 0, 1000000000, expireAfter)) {
            ++i;
        } else {
            std::fprintf(stderr, "orlapen-sitesim: bad argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }

    // Block the stop signals before any thread exists, so that every thread inherits the mask and
    // only sigwait below receives them. A shell starts background jobs with SIGINT ignored, and an
    // ignored signal never reaches sigwait: restore the default first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sitesim::SiteSimulator site;
    if (!site.Start(port)) {
        std::fprintf(stderr, "orlapen-sitesim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (expireAfter > 0)
        site.ExpireSessionsAfterRequests(expireAfter);
    std::printf("sitesim listening on %s\n", site.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    site.Stop();
    return 0;
}
