/*
 * Serves update files from memory and holds the program's body at chosen offsets so that a test
 * can act in mid-download. The constructor registers the routes and then starts the server; the
 * body providers call WriteFrom, which sends one piece per call. At a pause WriteFrom raises
 * m_nReached, which WaitForPause watches, and sleeps until Release has raised m_nReleased far
 * enough. Those counters and the stopping flag share m_mutex and m_cv, while the reply data is
 * const and read without a lock.
 */
#include "tests/update/FakeVendor.h"

#include <algorithm>
#include <chrono>

CFakeVendor::CFakeVendor(ProgramReply reply, std::string manifest)
    : CFakeVendor(std::move(reply), std::move(manifest), "") {}

CFakeVendor::CFakeVendor(ProgramReply reply, std::string manifest, std::string partner)
    : m_reply(std::move(reply)), m_manifest(std::move(manifest)), m_partner(std::move(partner)) {
    httplib::Server& server = m_server.Server();
    if (!m_partner.empty()) {
        server.Get(PARTNER_URL_PATH, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_partner, "application/octet-stream");
        });
    }
    server.Get("/update/Keswin.txt", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(m_manifest, "text/plain");
    });
    server.Get("/download/Orlapen.exe", [this](const httplib::Request&, httplib::Response& res) {
        res.status = m_reply.nStatus;
        if (m_reply.body.empty() && m_reply.bAnnounceLength) {
            res.set_content("", "application/octet-stream"); // a provider of 0 bytes never answers
        } else if (m_reply.bAnnounceLength) {
            res.set_content_provider(m_reply.body.size(), "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return WriteFrom(offset, sink);
                                     });
        } else {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 // Without a length only done() marks the end. This
                                                 // test comes before WriteFrom, so a pause or cut
                                                 // placed exactly at the body's end has no effect.
                                                 if (offset >= m_reply.body.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return WriteFrom(offset, sink);
                                             });
        }
    });
    m_bStarted = m_server.Start();
}

CFakeVendor::~CFakeVendor() {
    {
        // Setting the flag under the mutex keeps a handler from missing it between checking its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_cv.notify_all();
    m_server.Stop();
}

void CFakeVendor::Release() {
    {
        // Releases are counted, so one given early is kept and the matching pause then passes at
        // once.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nReleased;
    }
    m_cv.notify_all();
}

bool CFakeVendor::WaitForPause(std::size_t nIndex) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_nReached > nIndex; });
}

bool CFakeVendor::WriteFrom(std::size_t offset, httplib::DataSink& sink) {
    const std::vector<std::size_t>& pauses = m_reply.pauses;
    const auto pause = std::find(pauses.begin(), pauses.end(), offset);
    if (pause != pauses.end()) {
        const std::size_t nIndex = static_cast<std::size_t>(pause - pauses.begin());
        std::unique_lock<std::mutex> lock(m_mutex);
        // max keeps the count from falling when a second request runs through the pauses again.
        m_nReached = std::max(m_nReached, nIndex + 1);
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_nReleased > nIndex || m_bStopping; });
        if (m_bStopping)
            return false;
    }
    // Checked after the pause, so a body can wait at the very byte where it is then cut.
    if (offset >= m_reply.nCutAt)
        return false;

    // A piece stops at the nearest of body end, cut and next pause, because pauses are found by
    // exact offset. With 100 bytes, pauses {10, 40} and a cut at 30, the pieces are 0-10 and
    // 10-30, then the connection ends.
    std::size_t nEnd = std::min(m_reply.body.size(), m_reply.nCutAt);
    for (std::size_t stop : pauses)
        if (stop > offset)
            nEnd = std::min(nEnd, stop);
    return sink.write(m_reply.body.data() + offset, nEnd - offset);
}
