#include "tests/support/FakeServer.h"

#include <chrono>

namespace testsupport {

std::string RecordedRequest::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void Gate::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    m_cv.notify_all();
}

void Gate::Wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, limit, [this] { return m_bOpen; });
}

FakeServer::FakeServer() {
    // Recorded on arrival, so a request whose handler never answers is visible too; the body is
    // read after routing starts and is filled in before the response is written.
    m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({req.method, req.target, req.headers, {}});
        m_pendingBodies[&req] = m_requests.size() - 1;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pendingBodies.find(&req);
        if (it == m_pendingBodies.end())
            return;
        m_requests[it->second].body = req.body;
        m_pendingBodies.erase(it);
    });
}

FakeServer::~FakeServer() {
    Stop();
}

bool FakeServer::Start() {
    if (m_thread.joinable())
        return false;
    m_nPort = m_server.bind_to_any_port("127.0.0.1");
    if (m_nPort <= 0)
        return false;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FakeServer::Stop() {
    if (!m_thread.joinable())
        return;
    m_server.stop();
    m_thread.join();
}

std::string FakeServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void FakeServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_pendingBodies.clear();
}

} // namespace testsupport
