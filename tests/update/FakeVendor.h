// The vendor's server for update tests, on a FakeServer: the manifest at "/update/Keswin.txt" and
// the program file at "/download/Orlapen.exe", whose body can pause at set byte counts until the
// test releases it, end early, or go out without a length; and, when given, a release's
// command-line program at PARTNER_URL_PATH.
//
// Threads: construct, Release and destroy on the test thread; the handlers run on the server's
// threads. A pause waits at most 30 s, and the destructor releases every pause before it stops
// the server, so a test that fails half-way still ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeServer.h"

struct ProgramReply {
    int nStatus = 200;
    std::string body;
    bool bAnnounceLength = true;            // false: chunked, no Content-Length
    std::vector<std::size_t> pauses = {};   // byte counts at which the body waits for Release()
    std::size_t nCutAt = std::string::npos; // the connection ends after this many bytes
};

// Where the tests' vendor serves the command-line program of a release (the Windows builds' own
// addresses are in update/VendorPaths-win32.cpp).
inline constexpr char PARTNER_URL_PATH[] = "/download/orlapen-cli.exe";

class CFakeVendor {
public:
    explicit CFakeVendor(ProgramReply reply, std::string manifest = "v20991231");
    // With the command-line program's file (served whole; 404 when not given).
    CFakeVendor(ProgramReply reply, std::string manifest, std::string partner);
    ~CFakeVendor();
    CFakeVendor(const CFakeVendor&) = delete;
    CFakeVendor& operator=(const CFakeVendor&) = delete;

    bool Started() const { return m_bStarted; }
    std::string BaseUrl() const { return m_server.BaseUrl(); }
    // Lets the body go on past its next pause.
    void Release();
    // Waits (at most 30 s) until the body has reached pause number `nIndex`; true when it has.
    bool WaitForPause(std::size_t nIndex);

private:
    // Writes the next piece of the body from `offset`; false ends the connection.
    bool WriteFrom(std::size_t offset, httplib::DataSink& sink);

    const ProgramReply m_reply;
    const std::string m_manifest;
    const std::string m_partner;
    testsupport::FakeServer m_server;
    bool m_bStarted = false;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_nReleased = 0; // pauses passed
    std::size_t m_nReached = 0;  // pauses reached
    bool m_bStopping = false;
};
