// A simulated training site for tests and the demo: an in-process HTTP server on 127.0.0.1 that
// speaks the training site's contract as the real ASP.NET site does (UTF-8 pages, view state,
// session cookie, AJAX player postbacks).
//
// Faults: AddFault() makes the site misbehave the way real sites do. For a request that a fault
// matches, the site still works out its real answer first (a completed postback still counts, as
// on a real server whose answer was lost on the way), logs the request, and then spoils the answer.
//
// Threads: Start() runs the server on a thread of its own; every other method may be called from
// any thread while it runs. The destructor stops and joins the server; answers still streaming
// (Drip, Endless, Huge) end within about 100 ms of Stop() or of the client going away.
#pragma once

#include <chrono>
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

// Which requests a fault applies to. Paths are matched ignoring ASCII case, as the site does.
enum class Stage {
    Any,        // every request
    StartPage,  // GET / or /index.aspx
    LoginPost,  // POST / or /index.aspx
    CourseList, // GET /Application/NetSchool/SelectCourse.aspx
    CoursePage, // GET /Application/NetSchool/CourseStudy.aspx
    PlayerPage, // GET of the player (FlashPlay.aspx, at the root or beside the course page)
    Postback,   // POST to the player
};

enum class FaultKind {
    Status,        // answer with `status` (e.g. 500, 404, 503, 408, 429) and a small HTML error page
    Cut,           // announce the real page's Content-Length, send its first half, close
    Reset,         // announce the real page's Content-Length, send its first half, then a TCP RST
    Drip,          // the real page at one byte a second, until the client goes away or the site stops
    Endless,       // a chunked body that never ends: the real page, then filler, 64 KiB a chunk
    BrokenChunked, // "Transfer-Encoding: chunked": one valid chunk, then a malformed chunk size, close
    RedirectToFtp, // 302 to `target` (default "ftp://127.0.0.1:21/")
    RedirectLoop,  // 302 to the very address asked for, every time
    CookieFlood,   // the real page with 1000 more Set-Cookie headers of about 100 bytes each
    Huge,          // the real page padded to `bytes` (default 200 MiB), announced, streamed
    Nul,           // the real page, whole and announced, with a NUL byte after its first line: before
                   // any field a client reads (a redirect's body, which clients skip, hides it)
};

struct Fault {
    Fault() = default;
    Fault(Stage stage_, FaultKind kind_, int status_ = 503, int times_ = 0)
        : stage(stage_), kind(kind_), status(status_), times(times_) {}

    Stage stage = Stage::Any;
    FaultKind kind = FaultKind::Status;
    int status = 503;
    int times = 0;       // how many matching answers it spoils; 0 = every matching answer from now on
    std::string target;  // RedirectToFtp only; empty: "ftp://127.0.0.1:21/"
    long long bytes = 0; // Huge only; 0 = 200 MiB
};

// One request as the site saw it.
struct ServedRequest {
    std::string line;                              // "GET /path?query" or "POST /path", as in RequestLog()
    std::chrono::steady_clock::time_point arrived; // as its handler began
    int status = 0; // of the answer sent (a spoiled one's); 0 while the answer is being made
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
    // The same requests with when they came and how they were answered: the pacing of a client,
    // and which requests were its own rather than the following of a redirect.
    std::vector<ServedRequest> ServedRequests() const;
    int RequestCount() const;

    // Faults are checked in the order added; the first that matches the request's stage and has
    // answers left to spoil applies. A fault with `times` spoils that many answers, then lets the
    // real ones through.
    void AddFault(Fault fault);
    void ClearFaults();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sitesim
