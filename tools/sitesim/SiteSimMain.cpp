// orlapen-sitesim: serves the simulated training site with the demo account on 127.0.0.1 until
// SIGINT or SIGTERM, misbehaving as its switches say.
#include "tools/sitesim/CommandLine.h"
#include "tools/sitesim/SiteSim.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

int main(int argc, char** argv) {
    std::string error;
    const std::optional<sitesim::CommandLine> line =
        sitesim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) {
        std::fprintf(stderr, "orlapen-sitesim: %s\n%s", error.c_str(), sitesim::kUsage);
        return 2;
    }
    if (line->help) {
        std::fputs(sitesim::kUsage, stdout);
        return 0;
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

    sitesim::Options options = sitesim::DemoOptions();
    if (line->percentPerPass > 0)
        options.percentPerPass = line->percentPerPass;
    if (line->frozenProgress)
        options.percentPerPass = 0;
    for (const auto& [id, password] : line->accounts) {
        sitesim::Account account = options.accounts.front();
        account.userId = id;
        account.password = password;
        account.name = id;
        options.accounts.push_back(std::move(account));
    }
    sitesim::SiteSimulator site(std::move(options));
    for (const sitesim::Fault& fault : line->faults)
        site.AddFault(fault);
    if (!site.Start(line->port)) {
        std::fprintf(stderr, "orlapen-sitesim: cannot listen on 127.0.0.1:%d\n", line->port);
        return 1;
    }
    if (line->expireAfter > 0)
        site.ExpireSessionsAfterRequests(line->expireAfter);
    std::printf("sitesim listening on %s\n", site.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    site.Stop();
    if (line->logRequests) {
        // steady_clock is CLOCK_MONOTONIC here, which other programs on the machine can compare with.
        for (const sitesim::ServedRequest& request : site.ServedRequests()) {
            const double seconds = std::chrono::duration<double>(request.arrived.time_since_epoch()).count();
            std::printf("served %.6f %d %s\n", seconds, request.status, request.line.c_str());
        }
    }
    return 0;
}
