// A simulated training site for tests and the demo: an in-process HTTP server on 127.0.0.1 that
// speaks the training site's contract as the real ASP.NET site does (UTF-8 pages, view state,
// session cookie, AJAX player postbacks).
//
// Threads: Start() runs the server on a thread of its own; every other method may be called from
// any thread while it runs. The destructor stops and joins the server.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sitesim {

struct Course {
    std::string id;      // goes into the course page's address
    std::string title;   // UTF-8, shown as the player link's text
    int percent = 0;     // progress the course page reports
    bool listed = true;  // listed on the course-selection page
};

struct Account {
    std::string userId;   // UTF-8
    std::string password; // UTF-8
    std::string name;     // UTF-8 member name shown after sign-in
    std::vector<Course> courses;
};

struct Options {
    std::vector<Account> accounts;
    int percentPerPass = 34; // progress added by one complete lnkInit/lnkLoading/IbtnAffirm sequence
};

// The demo: account "demo" / "demo123", three listed courses at 0 %, 40 % and 100 %; and account
// "demo2" / "demo456", two courses at 0 % and 68 %.
Options DemoOptions();

class SiteSimulator {
public:
    explicit SiteSimulator(Options options = DemoOptions());
    ~SiteSimulator();
    SiteSimulator(const SiteSimulator&) = delete;
    SiteSimulator& operator=(const SiteSimulator&) = delete;

    // Binds 127.0.0.1 on `port` (0: any free port), starts serving, waits until ready.
    // False when the port cannot be bound.
    bool Start(int port = 0);
    void Stop();
    int Port() const;
    std::string BaseUrl() const; // "http://127.0.0.1:PORT"

    // Forgets every signed-in session: later requests behave as if the sign-in had expired.
    void ExpireSessions();
    // Expire the sign-in automatically after this many more requests (0: never).
    void ExpireSessionsAfterRequests(int requests);

    // The course's progress on the site; -1 for an unknown account or course.
    int Percent(const std::string& userId, const std::string& courseId) const;
    // Every request served so far, as "GET /path?query" or "POST /path", in order.
    std::vector<std::string> RequestLog() const;
    int RequestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sitesim
