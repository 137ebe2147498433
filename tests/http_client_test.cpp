/*
 * Drives the HTTP client against local test servers and checks both ends: what reached the server,
 * and the body, outcome, cookie file or downloaded file that the call left behind. Routes are
 * registered before the server starts, the client makes blocking calls, and the recorded requests
 * are compared afterwards. Raw sockets take over where parsed requests say too little, for exact
 * bytes or for a mere connection. Handlers that stall wait on the fixture's gate, which is opened
 * before the server is destroyed. Progress reports go to a process-wide list that download tests
 * empty before they begin.
 */
#include "web/HttpClient.h"

#include "platform/Files.h"
#include "tests/support/FakeServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using testsupport::FakeServer;
using testsupport::Gate;
using testsupport::RecordedRequest;
using namespace std::chrono_literals;

namespace {

// libcurl's global setup has to come before other use of the library and is not repeated per test.
// GoogleTest runs an environment's SetUp ahead of the tests.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_ALL)); }
};
// The variable exists so that the registration runs during static initialisation, before main.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const g_curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// The progress function has no user pointer, so what it sees goes to one place for the process.
struct ProgressCall {
    // Zero as long as the length is unknown, which for a chunked answer is the whole transfer.
    double total;
    double now;
};
// Guards g_progressCalls; both functions that touch the list hold it.
std::mutex g_progressMutex;
std::vector<ProgressCall> g_progressCalls;

// Drops the upload figures. Returning 0 lets the transfer go on, whereas a result such as 1 would
// make libcurl abort it.
int RecordProgressProc(void*, double dltotal, double dlnow, double, double) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progressCalls.push_back({dltotal, dlnow});
    return 0;
}

// Hands over the list and leaves it empty under one lock, so the next call returns just the
// reports made since this one.
std::vector<ProgressCall> TakeProgressCalls() {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    return std::exchange(g_progressCalls, {});
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty also asks FileExists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cookie names in a libcurl cookie file (tab-separated, the name in the sixth field).
std::set<std::string> CookieNames(const std::string& path) {
    std::set<std::string> names;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with # are comments, with one exception: libcurl writes an HttpOnly
        // cookie with #HttpOnly_ in front of its domain, and such a line is still a cookie.
        if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0))
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // A cookie line splits into seven cells with the name at index 5. Lines of another shape
        // are passed over.
        if (fields.size() == 7)
            names.insert(fields[5]);
    }
    return names;
}

// The "name=value" pairs of a Cookie request header.
std::set<std::string> CookiePairs(const std::string& header) {
    // A set, because the order of cookies in the header does not matter to the tests.
    std::set<std::string> pairs;
    std::istringstream parts(header);
    for (std::string part; std::getline(parts, part, ';');) {
        // "k1=v1; k2=v2" splits into "k1=v1" and " k2=v2", and the blank goes here. For a part
        // that is all blanks the search gives npos, which erases the whole part, and the next
        // check drops it.
        part.erase(0, part.find_first_not_of(' '));
        if (!part.empty())
            pairs.insert(part);
    }
    return pairs;
}

// Uses lstat, so a symbolic link is judged itself and not by its target. A missing file gives 0,
// which cannot be mistaken for an expected 0600 or 0700. The mask removes the file type and keeps
// the permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Takes one connection on a free loopback port and keeps the request bytes exactly as they came,
// which httplib's parsed headers cannot show (order, spacing, duplicates). Answers 200 "ok".
class RawCapture {
public:
    // Leaving the port at 0 lets the system pick a free one, and getsockname then tells which. If
    // a step fails, m_nPort stays 0 and no thread is started.
    RawCapture() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_fd, 1) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_nPort = ntohs(addr.sin_port);
        // Started once the socket is listening. A client may connect before the thread reaches
        // accept, because the kernel queues the connection.
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawCapture() {
        // Joined before the descriptor is closed, since the thread polls and accepts on it.
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_nPort) + "/raw?q=1"; }
    // The request, once the client's call has returned.
    std::string Request() {
        // m_request has no lock. The join is what makes it whole and visible to this thread, so it
        // must not be read before it.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    static bool Readable(int fd) {
        // Waits up to ten seconds. A timeout and an error both give false, so the serving thread
        // ends even if no client comes, and the joins above do return.
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }
    void Serve() {
        if (!Readable(m_fd))
            return;
        int conn = accept(m_fd, nullptr, nullptr);
        if (conn < 0)
            return;
        // The length of the request is unknown until its header has arrived; until then the
        // largest value keeps the loop reading.
        size_t want = std::string::npos;
        while (m_request.size() < want && Readable(conn)) {
            char buf[4096];
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            // Zero means the client closed its side and a negative value is an error. What has
            // arrived so far is kept.
            if (n <= 0)
                break;
            m_request.append(buf, n);
            size_t head = m_request.find("\r\n\r\n");
            // Done once, when the blank line is first seen. With the blank line at offset 300 and
            // a body of 17 bytes, want becomes 300 + 4 + 17 = 321. Without a Content-Length, as in
            // a GET, it is 304.
            if (head != std::string::npos && want == std::string::npos) {
                std::smatch m;
                // The search is limited to the header, so text in a body cannot be taken for a
                // length.
                std::string headText = m_request.substr(0, head);
                std::regex length("\r\nContent-Length: *([0-9]+)", std::regex::icase);
                want = head + 4 + (std::regex_search(headText, m, length) ? std::stoul(m[1]) : 0);
            }
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        // The size minus one leaves out the literal's closing NUL. MSG_NOSIGNAL turns a client
        // that has already gone into an error return, where SIGPIPE would end the test process.
        send(conn, answer, sizeof answer - 1, MSG_NOSIGNAL);
        close(conn);
    }

    int m_fd = -1;
    int m_nPort = 0;
    std::thread m_thread;
    std::string m_request;
};

// Resumes one character after each hit, so overlapping matches count as well: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed. Handlers still waiting on the gate return, and the
    // server can then end its threads without sitting out their full wait.
    ~HttpClientTest() override { m_gate.Open(); }

    // Called after a test has registered its routes, so no request meets a half-filled table.
    void StartServer() { ASSERT_TRUE(m_server.Start()); }
    httplib::Server& Routes() { return m_server.Server(); }
    std::string Url(const std::string& path) const { return m_server.Url(path); }

    Gate m_gate; // declared before the server: handlers still waiting on it are joined first
    FakeServer m_server;
};

// ---- What goes on the wire ---------------------------------------------------------------------

TEST_F(HttpClientTest, SendsExactlyItsHeaderListAndNoRefererWhenEmpty) {
    CHttpClient client;
    // One unbroken block, so it fixes the order of the four lines and the missing space after the
    // colons. UserAgent() goes in as a complete header line, name included.
    const std::string ours = "\r\n" + client.UserAgent() +
                             "\r\nAccept:*/*\r\nX-Requested-With:XMLHttpRequest\r\nConnection:keep-alive\r\n";
    struct Case {
        const char* name;
        bool post;
    };
    for (const Case& c : {Case{"GET", false}, Case{"POST", true}}) {
        SCOPED_TRACE(c.name);
        // A new one per round, since a RawCapture serves a single connection.
        RawCapture raw;
        // Already percent-encoded, with a plus sign for a blank, so that encoding it a second time
        // would show in the comparison below.
        const std::string body = "a=1&b=%E4%B8%AD+x";
        const std::string answer = c.post ? client.Post(raw.Url(), body, "") : client.Get(raw.Url(), "");
        EXPECT_EQ("ok", answer);
        const std::string request = raw.Request();
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the request begins with the expected line.
        EXPECT_EQ(0u, request.rfind(std::string(c.name) + " /raw?q=1 HTTP/1.1\r\n", 0)) << request;
        EXPECT_THAT(request, ::testing::HasSubstr(ours));
        // libcurl may send headers of its own; a count of one shows that none went out beside the
        // client's line.
        EXPECT_EQ(1u, Count(request, "User-Agent")) << request;
        // The text also matches the start of Accept-Encoding and Accept-Language, so a count of
        // one rules those out too.
        EXPECT_EQ(1u, Count(request, "\r\nAccept")) << request;
        EXPECT_EQ(0u, Count(request, "Referer")) << request;
        if (c.post) {
            EXPECT_THAT(request,
                        ::testing::HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
            // The four bytes skipped are the blank line that ends the header; what follows has to
            // be the body unchanged.
            EXPECT_EQ(body, request.substr(request.find("\r\n\r\n") + 4));
        }
    }
}

class RefererTest : public HttpClientTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefererTest, GoesVerbatimOnEveryRequestOfARedirectChain) {
    // The number in the path counts the redirects left: /hop/2 leads to /hop/1 and then to /hop/0,
    // which answers. That makes the three requests expected below.
    Routes().Get(R"(/hop/(\d))", [](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left > 0)
            res.set_redirect("/hop/" + std::to_string(left - 1));
        else
            res.set_content("end", "text/plain");
    });
    StartServer();

    CHttpClient client;
    EXPECT_EQ("end", client.Get(Url("/hop/2"), GetParam()));

    const auto requests = m_server.Requests();
    ASSERT_EQ(3u, requests.size());
    for (const RecordedRequest& r : requests) {
        SCOPED_TRACE(r.target);
        // An empty referer means no header line at all. Comparing the value alone would not show
        // this, because an absent header also reads as empty.
        EXPECT_EQ(GetParam().empty() ? 0u : 1u, r.HeaderCount("Referer"));
        EXPECT_EQ(GetParam(), r.Header("Referer"));
    }
}

// The second value holds a query and an unencoded blank, so escaping or trimming on the way would
// make the comparison fail.
INSTANTIATE_TEST_SUITE_P(EmptyAndSet, RefererTest,
                         ::testing::Values("", "http://site.example/Index.aspx?a=1&b=x y"));

// ---- Cookies -----------------------------------------------------------------------------------

TEST_F(HttpClientTest, KeepsCookiesOfEveryHopOfARedirectChainForLaterRequests) {
    Routes().Get(R"(/c(\d))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        // Hop n sets a cookie named after its number, so the cookies in a request show which
        // answers came before it.
        res.set_header("Set-Cookie", "k" + std::to_string(n) + "=v" + std::to_string(n) + "; Path=/");
        if (n < 4)
            res.set_redirect("/c" + std::to_string(n + 1));
        else
            res.set_content("fourth", "text/plain");
    });
    Routes().Get("/echo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("echo", "text/plain");
    });
    StartServer();

    CHttpClient client;
    EXPECT_EQ("fourth", client.Get(Url("/c1"), ""));
    EXPECT_EQ((std::set<std::string>{"k1", "k2", "k3", "k4"}), CookieNames(client.CookieFile()));
    EXPECT_EQ("echo", client.Get(Url("/echo"), ""));

    const auto requests = m_server.Requests();
    // Four hops and the later request. Index 4 is therefore the first request made by a new call,
    // when the cookies come from the client's memory and not from the running chain.
    ASSERT_EQ(5u, requests.size());
    // Each hop already carries what the hops before it set.
    EXPECT_EQ(0u, requests[0].HeaderCount("Cookie"));
    EXPECT_EQ((std::set<std::string>{"k1=v1"}), CookiePairs(requests[1].Header("Cookie")));
    // This is the request for /c4. Its own answer sets k4, so the cookie cannot be in it yet.
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2", "k3=v3"}), CookiePairs(requests[3].Header("Cookie")));
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2", "k3=v3", "k4=v4"}),
              CookiePairs(requests[4].Header("Cookie")));
}

TEST_F(HttpClientTest, CookieOfAPostGoesWithTheNextGetOfTheSameClientOnly) {
    Routes().Post("/login", [](const httplib::Request& req, httplib::Response& res) {
        // The value is taken from the posted form, so the cookie seen later also proves that the
        // server could parse the body.
        res.set_header("Set-Cookie", "session=" + req.get_param_value("user") + "; Path=/; HttpOnly");
        res.set_content("welcome", "text/plain");
    });
    Routes().Get("/whoami",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("?", "text/plain"); });
    StartServer();

    CHttpClient signedIn;
    // Lives in the same process and talks to the same server, so a cookie store shared between
    // clients would show up in its request.
    CHttpClient other;
    EXPECT_EQ("welcome", signedIn.Post(Url("/login"), "user=alice", ""));
    signedIn.Get(Url("/whoami"), "");
    other.Get(Url("/whoami"), "");

    const auto requests = m_server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("user=alice", requests[0].body);
    EXPECT_EQ("session=alice", requests[1].Header("Cookie"));
    EXPECT_EQ(0u, requests[2].HeaderCount("Cookie"));
}

// The cookie file is the client's memory between requests: what the site changes or deletes, and
// what expires, is changed or gone there too, and so on the wire.
TEST_F(HttpClientTest, ACookieTheSiteChangesOrDeletesOrThatExpiresIsSoInTheFileAndInLaterRequests) {
    Routes().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "kept=1; Path=/");
        res.set_header("Set-Cookie", "changed=old; Path=/");
        res.set_header("Set-Cookie", "deleted=yes; Path=/");
        // Max-Age=1 makes the cookie expire one second after it was received.
        res.set_header("Set-Cookie", "brief=1; Path=/; Max-Age=1");
        res.set_content("set", "text/plain");
    });
    Routes().Get("/change", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "changed=new; Path=/");
        // A site deletes a cookie by setting it again with an expiry in the past, which is what
        // this line does.
        res.set_header("Set-Cookie", "deleted=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT");
        res.set_content("changed", "text/plain");
    });
    Routes().Get("/echo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("echo", "text/plain");
    });
    StartServer();

    CHttpClient client;
    // Taken before the request, so the wait further down counts from a moment no later than the
    // cookie's arrival.
    const std::time_t setAt = std::time(nullptr);
    client.Get(Url("/set"), "");
    // The brief cookie is left out of this check, because on a slow machine it may have expired
    // already.
    const std::set<std::string> afterSet = CookieNames(client.CookieFile());
    for (const char* name : {"kept", "changed", "deleted"})
        EXPECT_EQ(afterSet.count(name), 1u) << name;
    client.Get(Url("/change"), "");
    // Past the brief cookie's second, whole seconds as cookie times are counted.
    while (std::time(nullptr) < setAt + 3)
        std::this_thread::sleep_for(100ms);
    // The request that has to leave out the deleted and the expired cookie. The file is read after
    // it, once the client has had a transfer in which to drop what expired.
    client.Get(Url("/echo"), "");
    EXPECT_EQ((std::set<std::string>{"kept", "changed"}), CookieNames(client.CookieFile()));

    const auto requests = m_server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ((std::set<std::string>{"kept=1", "changed=new"}), CookiePairs(requests[2].Header("Cookie")));
}

TEST_F(HttpClientTest, CookieFileIsPrivateAndGoesWithItsClient) {
    Routes().Get("/plain",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("p", "text/plain"); });
    Routes().Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=secret; Path=/");
        res.set_content("c", "text/plain");
    });
    StartServer();
    // A permissive umask, so that only the client's own care can make the file private.
    const mode_t oldMask = umask(022);

    auto client = std::make_unique<CHttpClient>();
    const std::string file = client->CookieFile();
    const std::string dir = CHttpClient::GetTempDir();
    ASSERT_FALSE(dir.empty());
    // The last character of the directory name is its separator. It is cut off because lstat
    // follows a link whose path ends in a slash, and the directory itself is to be examined.
    EXPECT_EQ(0700u, ModeOf(dir.substr(0, dir.size() - 1)));
    EXPECT_EQ(dir, file.substr(0, dir.size()));
    // The name has to match as a whole: five groups of 8, 4, 4, 4 and 8 upper-case hex digits and
    // the extension.
    EXPECT_TRUE(
        std::regex_match(file.substr(dir.size()),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{8}\\.cc")))
        << file;
    EXPECT_FALSE(platform::FileExists(file)) << "no file before the first request";

    // libcurl 7.88 saves a jar even when it holds no cookie: a file with its comment header alone.
    client->Get(Url("/plain"), "");
    EXPECT_TRUE(platform::FileExists(file));
    EXPECT_TRUE(CookieNames(file).empty());
    EXPECT_EQ(0600u, ModeOf(file));

    client->Get(Url("/cookie"), "");
    EXPECT_EQ(std::set<std::string>{"sid"}, CookieNames(file));
    // Checked again after a second request, since saving the cookies anew could have replaced the
    // file with one of wider permissions.
    EXPECT_EQ(0600u, ModeOf(file));

    client.reset();
    EXPECT_FALSE(platform::FileExists(file));
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    umask(oldMask);
}

TEST(HttpClientIdentity, ClientsMadeInTheSameSecondShareTheUserAgentButNotTheCookieFile) {
    // The comparison is meaningful only if both clients were made within one second. If the clock
    // moved on between them the pair is discarded, and five tries make an unlucky run very
    // unlikely.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        CHttpClient a;
        CHttpClient b;
        if (std::time(nullptr) != before)
            continue; // a second boundary fell between them
        EXPECT_EQ(a.UserAgent(), b.UserAgent());
        // A file name built from the time alone would be the same for both, and the clients would
        // then share their cookies.
        EXPECT_NE(a.CookieFile(), b.CookieFile());
        return;
    }
    FAIL() << "could not construct two clients within one second";
}

// ---- Bodies and redirects ----------------------------------------------------------------------

TEST_F(HttpClientTest, ReturnsTheBodyOfAnyStatusCutAtTheFirstNul) {
    struct Case {
        const char* path;
        int status;
        // A std::string built with an explicit length, because a plain C string would end at the
        // NUL that the first case is about.
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"/nul", 200, std::string("abc\0def", 7), "abc"},
        {"/missing", 404, "<h1>not here</h1>", "<h1>not here</h1>"},
        {"/broken", 500, "server error page", "server error page"},
        {"/empty", 200, "", ""},
    };
    for (const Case& c : cases) {
        // The handler copies the case. It stays registered with the server, which outlives the
        // local array.
        Routes().Get(c.path, [c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/html");
        });
    }
    StartServer();

    CHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, client.Get(Url(c.path), ""));
    }
}

TEST_F(HttpClientTest, PostAnsweredWithARedirectEndsInAGetWhoseBodyIsReturned) {
    Routes().Post("/form", [](const httplib::Request& req, httplib::Response& res) {
        // The status comes from the query, so one route serves all three kinds of redirect.
        res.set_redirect("/landing", std::stoi(req.get_param_value("status")));
    });
    Routes().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("landed", "text/plain");
    });
    StartServer();

    CHttpClient client;
    for (const char* status : {"301", "302", "303"}) {
        SCOPED_TRACE(status);
        // Starts the record afresh, so that index 0 is this round's POST.
        m_server.ClearRequests();
        EXPECT_EQ("landed", client.Post(Url(std::string("/form?status=") + status), "x=1", "http://ref/"));
        const auto requests = m_server.Requests();
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ("POST", requests[0].method);
        // For these three codes the redirect is followed with GET. The empty body checked below
        // shows that the form is not sent a second time.
        EXPECT_EQ("GET", requests[1].method);
        EXPECT_EQ("/landing", requests[1].target);
        EXPECT_EQ("", requests[1].body);
    }
}

// ---- Whether a request worked ------------------------------------------------------------------

// A loopback port that listens but is never served: any connection to it shows up as pending.
class SilentListener {
public:
    // Nothing calls accept. The kernel still completes a connection and leaves it in the queue,
    // which is enough to see that somebody connected. The port stays 0 if the setup fails.
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_fd, 4) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~SilentListener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Port() const { return m_nPort; }
    bool SomeoneConnected() const {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout of zero looks at the queue without waiting, so connections have to have been
        // made before the call.
        return poll(&p, 1, 0) == 1;
    }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

TEST_F(HttpClientTest, LastOutcomeTellsWhetherTheRequestWorked) {
    SilentListener ftp;
    ASSERT_GT(ftp.Port(), 0);
    Routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    Routes().Get("/status", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.get_param_value("s"));
        res.set_content("error page", "text/html");
    });
    Routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes, sends 11 and gives up, so the client gets a good status and an
        // answer that is cut short.
        res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("only a part", 11);
            return false; // closes the connection well short of the announced length
        });
    });
    Routes().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // Does not call done, so the body has no end and no announced length: the client can stop
        // only by counting what arrives.
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'x');
            return sink.write(block.data(), block.size());
        });
    });
    Routes().Get("/announced-huge", [](const httplib::Request&, httplib::Response& res) {
        // Announces 200 MiB, that is 209715200 bytes, so this answer can be judged too large by
        // its header.
        res.set_content_provider(200u << 20, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'y');
            return sink.write(block.data(), block.size());
        });
    });
    // A NUL byte hides the rest of the page from every caller, which reads it as a C string.
    Routes().Get("/nul", [](const httplib::Request&, httplib::Response& res) {
        static const char page[] = "<html>\0<input name=percent value=\"40%\">";
        // The size minus one drops the literal's closing NUL and keeps the one inside the page.
        res.set_content(std::string(page, sizeof page - 1), "text/html");
    });
    Routes().Get("/nul-error", [](const httplib::Request&, httplib::Response& res) {
        // Holds both a NUL and an error status. The table expects HttpError with 503, so the
        // status takes precedence over the cut.
        res.status = 503;
        res.set_content(std::string("busy\0", 5), "text/html");
    });
    Routes().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    Routes().Get("/to-ftp", [&ftp](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/");
    });
    StartServer();

    // The expected status is that of the last answer received, hence 302 where a redirect could
    // not be followed, and 0 where no HTTP answer came at all.
    const struct {
        std::string url;
        RequestFailure failure;
        long status;
    } cases[] = {
        {Url("/ok"), RequestFailure::None, 200},
        {Url("/status?s=404"), RequestFailure::HttpError, 404},
        {Url("/status?s=500"), RequestFailure::HttpError, 500},
        {Url("/cut"), RequestFailure::Cut, 200},
        {Url("/nul"), RequestFailure::Cut, 200},
        {Url("/nul-error"), RequestFailure::HttpError, 503},
        {Url("/endless"), RequestFailure::TooLarge, 200},
        {Url("/announced-huge"), RequestFailure::TooLarge, 200},
        {Url("/loop"), RequestFailure::TooManyRedirects, 302},
        {Url("/to-ftp"), RequestFailure::BadProtocol, 302},
        {"ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/", RequestFailure::BadProtocol, 0},
        {"http://127.0.0.1:1/", RequestFailure::ConnectFailed, 0},
    };
    // One client serves all the cases, so an outcome left over from the case before would be
    // noticed.
    CHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Needed for the count in the redirect loop, which must not include requests of earlier
        // cases.
        m_server.ClearRequests();
        const std::string body = client.Get(c.url, "");
        // A reference into the client, read before the next request is made.
        const RequestOutcome& outcome = client.LastOutcome();
        // Compared as integers so that a mismatch prints readable numbers.
        EXPECT_EQ(static_cast<int>(outcome.failure), static_cast<int>(c.failure)) << "curl code " << outcome.curlCode;
        EXPECT_EQ(outcome.httpStatus, c.status);
        EXPECT_EQ(outcome.Ok(), c.failure == RequestFailure::None);
        EXPECT_LE(body.size(), CHttpClient::MAX_BODY_BYTES);
        if (c.url == Url("/loop")) {
            // The server records the first request and each one that followed a redirect: 1 + 10 =
            // 11.
            EXPECT_EQ(m_server.Requests().size(), 11u) << "the first request and 10 redirects";
        }
        if (c.url == Url("/nul")) {
            EXPECT_EQ(body, "<html>") << "still cut at the NUL";
        }
    }
    // A whole page after a cut one: the outcome is the last request's.
    client.Get(Url("/ok"), "");
    EXPECT_TRUE(client.LastOutcome().Ok());
    // Asked at the end, so it covers the direct ftp address as well as the redirect. A refused
    // protocol has to be refused before connecting.
    EXPECT_FALSE(ftp.SomeoneConnected()) << "a redirect to ftp:// must not even connect";
}

TEST_F(HttpClientTest, CookieFileIsPrivateFromItsFirstByte) {
    // What the file looks like while the very first request is being answered.
    std::string cookieFile;
    // Written on a server thread and read here. It starts at -1, so a handler that never ran
    // cannot pass for the right mode.
    std::atomic<int> modeSeen{-1};
    Routes().Get("/first", [&](const httplib::Request&, httplib::Response& res) {
        // Runs while the client is still waiting for its answer, and so looks at the file before
        // the first cookie is sent.
        modeSeen = static_cast<int>(ModeOf(cookieFile));
        res.set_header("Set-Cookie", "sid=secret; Path=/");
        res.set_content("c", "text/plain");
    });
    StartServer();
    // With no bits masked, a file created with default permissions would be open to everyone; 0600
    // then has to come from the client.
    const mode_t oldMask = umask(0);

    CHttpClient client;
    // The handler holds this string by reference, so it has to be filled in before the request.
    cookieFile = client.CookieFile();
    client.Get(Url("/first"), "");
    umask(oldMask);

    EXPECT_EQ(modeSeen.load(), 0600);
    EXPECT_EQ(ModeOf(cookieFile), 0600u);
    EXPECT_EQ(CookieNames(cookieFile), std::set<std::string>{"sid"});
}

// ---- Ending transfers that hang ----------------------------------------------------------------

// Sends `first` at once, then nothing until the gate opens (at most 10 s), then `rest`.
void ServeStalled(httplib::Server& server, const std::string& path, Gate& gate, std::string first,
                  std::string rest) {
    // The two texts are copied because the handler runs long after this function has returned. The
    // gate is held by reference and has to outlive the server's threads.
    server.Get(path, [&gate, first, rest](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&gate, first, rest](size_t offset, httplib::DataSink& sink) {
                                             // The offset counts the bytes already written, so
                                             // zero marks the first call. Returning true without
                                             // done keeps the answer open and brings the next
                                             // call.
                                             if (offset == 0) {
                                                 sink.write(first.data(), first.size());
                                                 return true;
                                             }
                                             // The upper bound keeps a server thread from waiting
                                             // forever if nobody opens the gate.
                                             gate.Wait(10s);
                                             sink.write(rest.data(), rest.size());
                                             sink.done();
                                             return true;
                                         });
    });
}

TEST_F(HttpClientTest, RequestLimitEndsAStalledAnswerWithWhatArrived) {
    ServeStalled(Routes(), "/stall", m_gate, "partial", "-late");
    StartServer();

    CHttpClient client;
    // Well below the gate's ten seconds, so the client gives up before "-late" can be sent. The
    // part that had arrived is still returned.
    client.SetTimeoutForTesting(1);
    EXPECT_EQ("partial", client.Get(Url("/stall"), ""));
}

TEST_F(HttpClientTest, AbortFlagEndsATransferInFlight) {
    ServeStalled(Routes(), "/hang", m_gate, "begun", "-late");
    Routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    StartServer();

    // Declared before the client, which keeps a pointer to it, and so destroyed after it.
    std::atomic<bool> abort{false};
    CHttpClient client;
    client.SetAbortFlag(&abort);
    EXPECT_EQ("hello", client.Get(Url("/hello"), "")) << "an unset flag lets transfers run";

    // Get blocks until the transfer ends, so it needs a thread of its own while this one sets the
    // flag.
    auto pending = std::async(std::launch::async, [&] { return client.Get(Url("/hang"), ""); });
    // The first recorded request is /hello, so a second one means that the hanging transfer has
    // reached the server. The wait is limited to 500 times 10 ms, five seconds.
    for (int i = 0; i < 500 && m_server.Requests().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    abort = true;

    // Far below the 30 s request limit and the gate's 10 s: only the flag can end it this soon.
    ASSERT_EQ(std::future_status::ready, pending.wait_for(8s));
    const std::string got = pending.get();
    // The flag may be seen before or after the first bytes arrive, so the answer may be any
    // beginning of "begun", even an empty one. A result that went on with "-late" would fail.
    EXPECT_EQ(0u, std::string("begun").rfind(got, 0)) << got;
}

// ---- Download ----------------------------------------------------------------------------------

class DownloadTest : public HttpClientTest {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a modifiable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/orlapen-http-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        // The list belongs to the process; what an earlier test left in it would be counted as
        // this test's progress.
        TakeProgressCalls();
    }
    void TearDown() override {
        // This form of remove_all reports failure through the code and does not throw for file
        // system errors, so cleaning up cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Target() const { return m_dir + "/Orlapen.exe.tmp"; }

    // Download is expected to return 0 for failed transfers as well. What happened is told by the
    // outcome, which is why the tests look there.
    DownloadOutcome Fetch(const std::string& path) {
        DownloadOutcome outcome;
        EXPECT_EQ(0, CHttpClient::Download(Url(path), Target(), RecordProgressProc, &outcome));
        return outcome;
    }

    std::string m_dir;
};

TEST_F(DownloadTest, FollowsAtMostFiveRedirects) {
    // The number is again the count of redirects left, so /hop/5 uses exactly the allowed five and
    // /hop/6 needs one more.
    Routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left > 0)
            res.set_redirect("/hop/" + std::to_string(left - 1));
        else
            res.set_content("payload", "application/octet-stream");
    });
    StartServer();

    const DownloadOutcome five = Fetch("/hop/5");
    EXPECT_EQ(CURLE_OK, five.curlCode);
    EXPECT_EQ("payload", ReadFile(Target()));

    const DownloadOutcome six = Fetch("/hop/6");
    EXPECT_EQ(CURLE_TOO_MANY_REDIRECTS, six.curlCode);
    EXPECT_FALSE(six.Complete());
    EXPECT_TRUE(platform::FileExists(Target()));
    // The earlier "payload" is gone: the target is emptied when the download opens it, and the
    // bodies of the redirects are not written to it.
    EXPECT_EQ("", ReadFile(Target()));
}

TEST_F(DownloadTest, ReportsProgressTotalsOnlyWhenTheLengthIsAnnounced) {
    // 256 KiB is exactly sixteen pieces of 16 KiB, so the chunked route below does not write past
    // the end of the text.
    const std::string blob(256 * 1024, 'x');
    Routes().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(blob, "application/octet-stream");
    });
    Routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset < blob.size())
                                                 sink.write(blob.data() + offset, 16 * 1024);
                                             else
                                                 sink.done();
                                             return true;
                                         });
    });
    StartServer();

    const double size = static_cast<double>(blob.size());
    for (bool sized : {true, false}) {
        SCOPED_TRACE(sized ? "Content-Length" : "chunked");
        const DownloadOutcome outcome = Fetch(sized ? "/sized" : "/chunked");
        // Taking the calls also empties the list, so the second round starts without those of the
        // first.
        const auto calls = TakeProgressCalls();
        ASSERT_FALSE(calls.empty());
        for (const ProgressCall& call : calls) {
            // libcurl may report before the header has arrived, when the total is still 0. After
            // that it has to be the announced size.
            if (sized)
                EXPECT_THAT(call.total, ::testing::AnyOf(0.0, size));
            else
                EXPECT_EQ(0.0, call.total);
        }
        // The final report has to cover the whole file, or a bar driven by it would stop short of
        // the end.
        EXPECT_EQ(size, calls.back().now);
        EXPECT_EQ(sized ? size : 0.0, calls.back().total);
        EXPECT_EQ(size, outcome.receivedBytes);
        // Without an announced length nothing tells a whole file from a cut one.
        EXPECT_EQ(sized, outcome.Complete());
    }
    // The request carries only the library's own lines.
    for (const RecordedRequest& r : m_server.Requests()) {
        // Download is static and belongs to no client, so the user agent, cookies and fixed
        // headers checked in the earlier tests must not appear here.
        EXPECT_EQ(0u, r.HeaderCount("User-Agent"));
        EXPECT_EQ(0u, r.HeaderCount("Cookie"));
        EXPECT_EQ(0u, r.HeaderCount("X-Requested-With"));
    }
}

TEST_F(DownloadTest, FileThatCannotBeOpenedMakesNoRequest) {
    Routes().Get("/file",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    StartServer();

    DownloadOutcome outcome;
    EXPECT_EQ(0,
              CHttpClient::Download(Url("/file"), m_dir + "/no-such-dir/file", RecordProgressProc, &outcome));
    // The target is opened before the transfer, so a path that cannot be written costs no traffic.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(TakeProgressCalls().empty());
    // CURLcode values are not negative, so -1 cannot be confused with the result of a transfer
    // that ran.
    EXPECT_EQ(-1, outcome.curlCode);
    EXPECT_FALSE(outcome.fileClosed);
    EXPECT_FALSE(outcome.Complete());
}

TEST_F(DownloadTest, OutcomeTellsAWholeFileFromABrokenOne) {
    static const std::string program(1000, 'P'); // outlives the server's threads
    Routes().Get("/whole", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(program, "application/octet-stream");
    });
    Routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such file", "text/html");
    });
    // Announces 1000 bytes, sends 500, then drops the connection.
    Routes().Get("/short", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The second call gives up after the 500 bytes of the first,
                                     // which closes the connection with half the announced length
                                     // missing.
                                     if (offset > 0)
                                         return false;
                                     sink.write(program.data(), 500);
                                     return true;
                                 });
    });
    StartServer();

    struct Case {
        const char* path;
        int curlCode;
        long status;
        double expected;
        double received;
        bool complete;
    };
    // An error page is a successful transfer to libcurl: "no such file" arrives with all its 12
    // bytes and CURLE_OK, and only the status keeps the outcome from being complete.
    const Case cases[] = {
        {"/whole", CURLE_OK, 200, 1000, 1000, true},
        {"/missing", CURLE_OK, 404, 12, 12, false},
        {"/short", CURLE_PARTIAL_FILE, 200, 1000, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DownloadOutcome outcome = Fetch(c.path);
        EXPECT_EQ(c.curlCode, outcome.curlCode);
        EXPECT_EQ(c.status, outcome.httpStatus);
        EXPECT_EQ(c.expected, outcome.expectedBytes);
        EXPECT_EQ(c.received, outcome.receivedBytes);
        // The file is closed after a broken transfer too, so the size read below includes
        // everything that was written.
        EXPECT_TRUE(outcome.fileClosed);
        EXPECT_EQ(c.complete, outcome.Complete());
        // Bytes counted and bytes on disk have to agree even for the error page and the cut file,
        // which both stay in the target.
        EXPECT_EQ(c.received, static_cast<double>(ReadFile(Target()).size()));
    }
}

TEST_F(DownloadTest, StalledDownloadIsAbandoned) {
    Routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // One byte, then silence: the library's speed is an average
                                     // over its last seconds, and a big first piece would keep it
                                     // above the limit for a while.
                                     if (offset > 0)
                                         m_gate.Wait(10s);
                                     // The first piece is a single byte. If the gate's wait runs
                                     // out, the next one fills the remaining length.
                                     const std::string piece(offset == 0 ? 1 : length, 'h');
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    StartServer();

    // The stall limit is a setting of the whole process. Restoring it in a destructor also covers
    // a test that is left early.
    struct RestoreStall {
        ~RestoreStall() { CHttpClient::SetDownloadStallSecondsForTesting(60); }
    } restore;
    // Shorter than the gate's ten seconds, so the download is given up while the server is still
    // silent.
    CHttpClient::SetDownloadStallSecondsForTesting(1);
    const DownloadOutcome outcome = Fetch("/stall");
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, outcome.curlCode);
    // The byte that came before the silence is still counted, so the outcome shows that the
    // transfer had begun.
    EXPECT_EQ(1, outcome.receivedBytes);
    EXPECT_FALSE(outcome.Complete());
}

TEST(DownloadOutcomeTest, CompleteOnlyForAWholeAnnouncedFile) {
    struct Case {
        const char* name;
        DownloadOutcome outcome;
        bool complete;
    };
    const DownloadOutcome whole{CURLE_OK, 200, 1000, 1000, true};
    // Copies the good outcome and changes a single field, so a row that is not complete has one
    // known reason.
    auto with = [&](auto change) {
        DownloadOutcome o = whole;
        change(o);
        return o;
    };
    // The received count has to match exactly: 999 and 1001 of 1000 both fail. An expected length
    // of 0 stands for an unannounced one and fails as well, whatever was received.
    const Case cases[] = {
        {"whole", whole, true},
        {"no transfer", DownloadOutcome{}, false},
        {"transfer error", with([](DownloadOutcome& o) { o.curlCode = CURLE_RECV_ERROR; }), false},
        {"not 200", with([](DownloadOutcome& o) { o.httpStatus = 404; }), false},
        {"short", with([](DownloadOutcome& o) { o.receivedBytes = 999; }), false},
        {"longer", with([](DownloadOutcome& o) { o.receivedBytes = 1001; }), false},
        {"no length", with([](DownloadOutcome& o) { o.expectedBytes = 0; }), false},
        {"not closed", with([](DownloadOutcome& o) { o.fileClosed = false; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.complete, c.outcome.Complete());
    }
}

} // namespace
