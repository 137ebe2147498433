#include "tools/sitesim/SiteSim.h"

#include "tools/sitesim/SiteRoutes.h"
#include "tools/sitesim/SiteState.h"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace sitesim {

namespace {

constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(2);

} // namespace

struct SiteSimulator::Impl {
    explicit Impl(Options options) : state(std::move(options)) {}

    // Stops the accept loop and joins its thread. Caller holds `lifecycle`.
    void StopServing() {
        if (!server)
            return;
        // Server::stop() only acts on a running accept loop, and must act once: wait for the loop
        // to be up (Start() already did, unless the loop failed) before asking it to end.
        while (!server->is_running() && !listenDone)
            std::this_thread::sleep_for(kPoll);
        // Answers still streaming would hold their workers, and the join below, for as long as
        // their clients keep reading (or not reading): end them first.
        streams.StopAll();
        server->stop();
        thread.join();
        server.reset();
        port = 0;
    }

    detail::SiteState state;
    detail::FaultList faults;
    detail::OpenStreams streams;
    std::mutex lifecycle; // serialises Start and Stop
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> listenDone{false};
    std::atomic<int> port{0};
};

SiteSimulator::SiteSimulator(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

SiteSimulator::~SiteSimulator() {
    Stop();
}

bool SiteSimulator::Start(int port) {
    std::lock_guard lock(m_impl->lifecycle);
    if (m_impl->server || port < 0 || port > 65535)
        return false;

    auto server = std::make_unique<httplib::Server>();
    // Browsers hold idle connections; a short keep-alive lets Stop() finish promptly.
    server->set_keep_alive_timeout(1);
    // The library's default SO_REUSEPORT would let a second site bind a port already in use and
    // share its connections; SO_REUSEADDR alone still allows a quick restart on the same port.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    detail::InstallRoutes(*server, m_impl->state, m_impl->faults, m_impl->streams);
    m_impl->streams.Reopen();
    int bound = -1;
    if (port == 0)
        bound = server->bind_to_any_port("127.0.0.1");
    else if (server->bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0)
        return false;

    Impl* impl = m_impl.get();
    httplib::Server* raw = server.get();
    impl->listenDone = false;
    impl->server = std::move(server);
    impl->port = bound;
    impl->thread = std::thread([impl, raw] {
        raw->listen_after_bind();
        impl->listenDone = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (!raw->is_running() && !impl->listenDone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    if (!raw->is_running()) {
        impl->StopServing();
        return false;
    }
    return true;
}

void SiteSimulator::Stop() {
    std::lock_guard lock(m_impl->lifecycle);
    m_impl->StopServing();
}

int SiteSimulator::Port() const {
    return m_impl->port;
}

std::string SiteSimulator::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

void SiteSimulator::ExpireSessions() {
    m_impl->state.ExpireSessions();
}

void SiteSimulator::ExpireSessionsAfterRequests(int requests) {
    m_impl->state.ExpireSessionsAfterRequests(requests);
}

int SiteSimulator::Percent(const std::string& userId, const std::string& courseId) const {
    return m_impl->state.Percent(userId, courseId);
}

std::vector<std::string> SiteSimulator::RequestLog() const {
    return m_impl->state.RequestLog();
}

std::vector<ServedRequest> SiteSimulator::ServedRequests() const {
    return m_impl->state.ServedRequests();
}

int SiteSimulator::RequestCount() const {
    return m_impl->state.RequestCount();
}

void SiteSimulator::AddFault(Fault fault) {
    m_impl->faults.Add(std::move(fault));
}

void SiteSimulator::ClearFaults() {
    m_impl->faults.Clear();
}

} // namespace sitesim
