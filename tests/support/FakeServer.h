// An in-process HTTP server for tests: cpp-httplib on 127.0.0.1, on any free port.
//
// Register handlers through Server() first, then call Start(): httplib's handler tables are not
// safe to change while it serves. Every request that reaches the server is recorded (method,
// target with query, headers, body) before its response goes out, so once a client call has
// returned its requests are all in Requests().
//
// The recording uses the server's pre- and post-routing handlers: do not replace them.
//
// Threads: handlers run on httplib's worker threads; Requests() and ClearRequests() may be called
// from any thread. The destructor stops the server and joins its thread, which waits for every
// handler still running: a handler that blocks must be released before the server is destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string target; // path and query, as sent
    httplib::Headers headers;
    std::string body;

    // The first value of the header (names are case-insensitive), empty when absent.
    std::string Header(const std::string& name) const;
    size_t HeaderCount(const std::string& name) const { return headers.count(name); }
};

// Holds handlers that must not answer yet (a server that hangs). Wait is bounded, so a test whose
// client never gives up still ends; Open before the server is destroyed releases them at once.
class Gate {
public:
    void Open();
    void Wait(std::chrono::seconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    httplib::Server& Server() { return m_server; }

    // Binds 127.0.0.1 on a free port, starts serving on a thread of its own and waits (at most
    // 5 s) until the server runs. False when it could not be started.
    bool Start();
    void Stop();

    int Port() const { return m_nPort; }
    std::string BaseUrl() const; // "http://127.0.0.1:PORT"
    std::string Url(const std::string& pathAndQuery) const { return BaseUrl() + pathAndQuery; }

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_nPort = -1;

    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::unordered_map<const httplib::Request*, size_t> m_pendingBodies;
};

} // namespace testsupport
