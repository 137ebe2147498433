// The simulated site's faults, as a libcurl client sees them on the wire: what each fault does to
// a transfer, which requests it spoils and for how long, and that answers held open end when the
// client leaves or the site stops. Then the switches of orlapen-sitesim that turn them on.
#include "tools/sitesim/CommandLine.h"
#include "tools/sitesim/SiteSim.h"

#include <curl/curl.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sitesim::Fault;
using sitesim::FaultKind;
using sitesim::Stage;

constexpr const char* kStart = "/index.aspx";
constexpr const char* kList = "/Application/NetSchool/SelectCourse.aspx";
constexpr const char* kCourse = "/Application/NetSchool/CourseStudy.aspx?CourseID=KJ2017001";
constexpr const char* kPlayer = "/FlashPlay.aspx?CourseID=KJ2017001&Mode=Study";
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
constexpr size_t kMiB = 1024 * 1024;
// Of a long body only the start is kept: enough to compare with a real page.
constexpr size_t kKept = 256 * 1024;

using Configure = std::function<void(CURL*)>;

struct Transfer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body; // its first kKept bytes
    size_t received = 0;
    curl_off_t announced = -1; // Content-Length, -1 when none
    long redirects = 0;
    int floodCookies = 0;      // Set-Cookie headers of the cookie flood
    std::string sessionCookie; // "ASP.NET_SessionId=..." when the answer sets one
};

struct Receiver {
    Transfer* transfer;
    size_t stopAt;
};

size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* receiver = static_cast<Receiver*>(context);
    Transfer& transfer = *receiver->transfer;
    const size_t length = size * count;
    if (transfer.body.size() < kKept)
        transfer.body.append(data, std::min(length, kKept - transfer.body.size()));
    transfer.received += length;
    return transfer.received >= receiver->stopAt ? 0 : length; // 0: libcurl ends the transfer
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::string line(data, size * count);
    if (line.rfind("Set-Cookie: flood", 0) == 0)
        ++transfer->floodCookies;
    if (line.rfind("Set-Cookie: ASP.NET_SessionId=", 0) == 0)
        transfer->sessionCookie = line.substr(12, line.find(';') - 12);
    return size * count;
}

// One request; the body's write callback fails once `stopAt` bytes have come in. Every transfer
// is bounded, so that a fault which hangs fails the test instead of hanging it.
Transfer Fetch(const std::string& url, const Configure& configure = {}, size_t stopAt = kNoLimit) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    Transfer transfer;
    Receiver receiver{&transfer, stopAt};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &transfer);
    if (configure)
        configure(curl.get());
    transfer.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &transfer.announced);
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_COUNT, &transfer.redirects);
    return transfer;
}

std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return std::string();
    const size_t to = text.find(end, from + start.size());
    return to == std::string::npos ? std::string()
                                   : text.substr(from + start.size(), to - from - start.size());
}

std::string Escape(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return !start.empty() && text.compare(0, start.size(), start) == 0;
}

class SiteFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start(0));
        SignIn();
    }

    std::string Url(const std::string& target) const { return m_site.BaseUrl() + target; }

    // Signs in with the demo account; later requests carry the session cookie.
    void SignIn() {
        const std::string viewState = Between(Fetch(Url(kStart)).body, "__VIEWSTATE\" value=\"", "\"");
        ASSERT_FALSE(viewState.empty());
        const std::string form = "__VIEWSTATE=" + Escape(viewState) +
                                 "&Login1:txtUserID=demo&Login1:txtPwd=demo123&Login1:IbtnLogin.x=1&Login1:"
                                 "IbtnLogin.y=1";
        const Transfer reply = Fetch(Url(kStart), [&form](CURL* curl) {
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
        });
        ASSERT_EQ(302, reply.status);
        ASSERT_FALSE(reply.sessionCookie.empty());
        m_cookie = reply.sessionCookie;
    }

    // A request as a signed-in browser makes it; a POST when `form` is given.
    Transfer Request(const std::string& target, const Configure& configure = {}, size_t stopAt = kNoLimit,
                     const char* form = nullptr) {
        return Fetch(
            Url(target),
            [this, &configure, form](CURL* curl) {
                curl_easy_setopt(curl, CURLOPT_COOKIE, m_cookie.c_str());
                if (form != nullptr)
                    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form);
                if (configure)
                    configure(curl);
            },
            stopAt);
    }

    sitesim::SiteSimulator m_site;
    std::string m_cookie;
};

struct WireCase {
    const char* name;
    Fault fault;
    Configure configure;
    size_t stopAt;
    CURLcode code;
    long status;
    // What else must hold, given the real page the fault spoiled.
    std::function<void(const Transfer&, const std::string& real)> check;
};

Fault Spoil(FaultKind kind, int status = 503) {
    Fault fault;
    fault.stage = Stage::CourseList;
    fault.kind = kind;
    fault.status = status;
    return fault;
}

Configure Follow(const char* protocols = nullptr) {
    return [protocols](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        if (protocols != nullptr)
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    };
}

void ExpectErrorPage(const Transfer& transfer, const std::string&) {
    EXPECT_NE(std::string::npos, transfer.body.find("<h2>HTTP " + std::to_string(transfer.status) + "</h2>"))
        << transfer.body;
}

void ExpectFirstHalf(const Transfer& transfer, const std::string& real) {
    EXPECT_EQ(real.substr(0, real.size() / 2), transfer.body);
}

void ExpectRealPageFirst(const Transfer& transfer, const std::string& real) {
    EXPECT_TRUE(StartsWith(transfer.body, real));
}

TEST_F(SiteFaultsTest, EachFaultAsLibcurlSeesIt) {
    const Transfer real = Request(kList);
    ASSERT_EQ(CURLE_OK, real.code);
    ASSERT_EQ(200, real.status);
    ASSERT_NE(std::string::npos, real.body.find("CourseStudy.aspx?CourseID=KJ2017001"));

    Fault custom = Spoil(FaultKind::RedirectToFtp);
    custom.target = "ftp://127.0.0.1:2121/pub/";
    Fault huge = Spoil(FaultKind::Huge);
    huge.bytes = 3 * kMiB;

    const WireCase cases[] = {
        {"status 500", Spoil(FaultKind::Status, 500), {}, kNoLimit, CURLE_OK, 500, ExpectErrorPage},
        {"status 404", Spoil(FaultKind::Status, 404), {}, kNoLimit, CURLE_OK, 404, ExpectErrorPage},
        {"status 503", Spoil(FaultKind::Status, 503), {}, kNoLimit, CURLE_OK, 503, ExpectErrorPage},
        {"status 408", Spoil(FaultKind::Status, 408), {}, kNoLimit, CURLE_OK, 408, ExpectErrorPage},
        {"status 429", Spoil(FaultKind::Status, 429), {}, kNoLimit, CURLE_OK, 429, ExpectErrorPage},
        {"cut",
         Spoil(FaultKind::Cut),
         {},
         kNoLimit,
         CURLE_PARTIAL_FILE,
         200,
         [](const Transfer& t, const std::string& real) {
             ExpectFirstHalf(t, real);
             EXPECT_EQ(static_cast<curl_off_t>(real.size()), t.announced);
         }},
        {"reset", Spoil(FaultKind::Reset), {}, kNoLimit, CURLE_RECV_ERROR, 200, ExpectFirstHalf},
        {"broken chunked",
         Spoil(FaultKind::BrokenChunked),
         {},
         kNoLimit,
         CURLE_RECV_ERROR,
         200,
         ExpectFirstHalf},
        {"drip past a 2 s time-out", Spoil(FaultKind::Drip),
         [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_TIMEOUT, 2L); }, kNoLimit, CURLE_OPERATION_TIMEDOUT,
         200,
         [](const Transfer& t, const std::string& real) {
             // One byte at once, then one a second.
             EXPECT_GE(t.body.size(), 1u);
             EXPECT_LE(t.body.size(), 4u);
             EXPECT_TRUE(StartsWith(real, t.body));
             EXPECT_EQ(static_cast<curl_off_t>(real.size()), t.announced);
         }},
        {"endless, read up to 1 MiB",
         Spoil(FaultKind::Endless),
         {},
         kMiB,
         CURLE_WRITE_ERROR,
         200,
         [](const Transfer& t, const std::string& real) {
             ExpectRealPageFirst(t, real);
             EXPECT_GE(t.received, kMiB);
             EXPECT_EQ(-1, t.announced);
         }},
        {"redirect loop", Spoil(FaultKind::RedirectLoop), Follow(), kNoLimit, CURLE_TOO_MANY_REDIRECTS, 302,
         [](const Transfer& t, const std::string&) { EXPECT_EQ(10, t.redirects); }},
        {"redirect to ftp, not followed",
         Spoil(FaultKind::RedirectToFtp),
         {},
         kNoLimit,
         CURLE_OK,
         302,
         [](const Transfer& t, const std::string&) {
             EXPECT_NE(std::string::npos, t.body.find("ftp://127.0.0.1:21/")) << t.body;
         }},
        {"redirect to ftp, followed over http only",
         Spoil(FaultKind::RedirectToFtp),
         Follow("http,https"),
         kNoLimit,
         CURLE_UNSUPPORTED_PROTOCOL,
         302,
         {}},
        {"redirect to a given ftp address",
         custom,
         {},
         kNoLimit,
         CURLE_OK,
         302,
         [](const Transfer& t, const std::string&) {
             EXPECT_NE(std::string::npos, t.body.find("ftp://127.0.0.1:2121/pub/")) << t.body;
         }},
        {"cookie flood",
         Spoil(FaultKind::CookieFlood),
         {},
         kNoLimit,
         CURLE_OK,
         200,
         [](const Transfer& t, const std::string& real) {
             EXPECT_EQ(1000, t.floodCookies);
             EXPECT_EQ(real, t.body);
         }},
        {"NUL after the first line",
         Spoil(FaultKind::Nul),
         {},
         kNoLimit,
         CURLE_OK,
         200,
         [](const Transfer& t, const std::string& real) {
             const size_t lineEnd = real.find('\n');
             ASSERT_NE(std::string::npos, lineEnd);
             std::string expected = real;
             expected.insert(lineEnd + 1, 1, '\0');
             EXPECT_EQ(expected, t.body);
             EXPECT_EQ(static_cast<curl_off_t>(real.size() + 1), t.announced) << "whole, as announced";
             EXPECT_LT(lineEnd, real.find("cssSelectCourseMiddle")) << "before any field";
         }},
        {"huge of 3 MiB",
         huge,
         {},
         kNoLimit,
         CURLE_OK,
         200,
         [](const Transfer& t, const std::string& real) {
             ExpectRealPageFirst(t, real);
             EXPECT_EQ(3 * kMiB, t.received);
             EXPECT_EQ(static_cast<curl_off_t>(3 * kMiB), t.announced);
         }},
        {"huge by default, read up to 1 MiB",
         Spoil(FaultKind::Huge),
         {},
         kMiB,
         CURLE_WRITE_ERROR,
         200,
         [](const Transfer& t, const std::string& real) {
             ExpectRealPageFirst(t, real);
             EXPECT_EQ(static_cast<curl_off_t>(200 * kMiB), t.announced);
         }},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_site.ClearFaults();
        m_site.AddFault(c.fault);
        const Transfer transfer = Request(kList, c.configure, c.stopAt);
        EXPECT_EQ(c.code, transfer.code) << curl_easy_strerror(transfer.code);
        EXPECT_EQ(c.status, transfer.status);
        if (c.check)
            c.check(transfer, real.body);
    }
    m_site.ClearFaults();
    EXPECT_EQ(real.body, Request(kList).body) << "the site answers as before once the faults are gone";
}

struct StagedRequest {
    Stage stage; // Stage::Any: a request of no named stage
    const char* target;
    const char* form; // POST when not null
};

TEST_F(SiteFaultsTest, FaultSpoilsItsOwnStageOnly) {
    // Paths in the cases the site meets: as it writes them, lowered by a client, and upper case.
    const StagedRequest requests[] = {
        {Stage::StartPage, "/", nullptr},
        {Stage::StartPage, "/INDEX.ASPX", nullptr},
        {Stage::LoginPost, "/index.aspx", "Login1:txtUserID=demo"},
        {Stage::CourseList, "/application/netschool/selectcourse.aspx", nullptr},
        {Stage::CoursePage, kCourse, nullptr},
        {Stage::PlayerPage, kPlayer, nullptr},
        {Stage::PlayerPage, "/Application/NetSchool/FlashPlay.aspx?CourseID=KJ2017001&Mode=Study", nullptr},
        {Stage::Postback, "/flashplay.aspx?courseid=kj2017001&mode=study", "__AJAXCALL=true"},
        {Stage::Any, "/Member/Default.aspx", nullptr},
        {Stage::Any, "/NoSuchPage.aspx", nullptr},
    };
    for (const Stage stage : {Stage::Any, Stage::StartPage, Stage::LoginPost, Stage::CourseList,
                              Stage::CoursePage, Stage::PlayerPage, Stage::Postback}) {
        m_site.ClearFaults();
        Fault fault;
        fault.stage = stage;
        fault.kind = FaultKind::Status;
        fault.status = 500;
        m_site.AddFault(fault);
        for (const StagedRequest& request : requests) {
            SCOPED_TRACE("fault for stage " + std::to_string(static_cast<int>(stage)) + ", " +
                         (request.form ? "POST " : "GET ") + request.target);
            const Transfer transfer = Request(request.target, {}, kNoLimit, request.form);
            ASSERT_EQ(CURLE_OK, transfer.code);
            if (stage == Stage::Any || stage == request.stage)
                EXPECT_EQ(500, transfer.status);
            else
                EXPECT_NE(500, transfer.status);
        }
    }
}

TEST_F(SiteFaultsTest, TimesCountsOnlyTheAnswersItSpoils) {
    Fault fault = Spoil(FaultKind::Status, 503);
    fault.times = 2;
    m_site.AddFault(fault);
    EXPECT_EQ(503, Request(kList).status);
    EXPECT_EQ(200, Request(kCourse).status) << "another stage uses none of them";
    EXPECT_EQ(503, Request(kList).status);
    const Transfer after = Request(kList);
    EXPECT_EQ(200, after.status);
    EXPECT_NE(std::string::npos, after.body.find("CourseStudy.aspx?CourseID=KJ2017001"));
    EXPECT_EQ(200, Request(kList).status);
    EXPECT_EQ(5 + 2, m_site.RequestCount()) << "spoiled answers are logged too, after the sign-in's two";
}

TEST_F(SiteFaultsTest, FirstMatchingFaultWithAnswersLeftApplies) {
    Fault once = Spoil(FaultKind::Status, 500);
    once.times = 1;
    Fault always;
    always.stage = Stage::Any;
    always.kind = FaultKind::Status;
    always.status = 404;
    m_site.AddFault(once);
    m_site.AddFault(always);
    EXPECT_EQ(500, Request(kList).status);
    EXPECT_EQ(404, Request(kList).status);
    EXPECT_EQ(404, Request(kStart).status);
    m_site.ClearFaults();
    EXPECT_EQ(200, Request(kList).status);
}

// More held-back answers than the server has workers: were one to outlive its client, the worker
// it holds would be lost for half an hour, and the request after them would wait in vain.
TEST_F(SiteFaultsTest, DrippedAnswersEndWhenTheirClientsLeave) {
    Fault drip = Spoil(FaultKind::Drip);
    drip.stage = Stage::CoursePage;
    m_site.AddFault(drip);
    const size_t clients = std::max(8u, std::thread::hardware_concurrency()) + 4;

    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    std::vector<Transfer> transfers(clients);
    std::vector<Receiver> receivers;
    std::vector<std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>> handles;
    receivers.reserve(clients);
    const std::string url = Url(kCourse);
    for (size_t i = 0; i < clients; ++i) {
        receivers.push_back({&transfers[i], kNoLimit});
        handles.emplace_back(curl_easy_init(), curl_easy_cleanup);
        CURL* curl = handles.back().get();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, m_cookie.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receivers.back());
        curl_multi_add_handle(multi.get(), curl);
    }
    int running = 0;
    do {
        curl_multi_perform(multi.get(), &running);
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    } while (running > 0);
    int timedOut = 0;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OPERATION_TIMEDOUT)
            ++timedOut;
    }
    EXPECT_EQ(static_cast<int>(clients), timedOut);
    for (const auto& handle : handles)
        curl_multi_remove_handle(multi.get(), handle.get());

    const Transfer after = Request(kList, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L); });
    EXPECT_EQ(CURLE_OK, after.code) << curl_easy_strerror(after.code);
    EXPECT_EQ(200, after.status);
}

int AbortWhenTold(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

TEST_F(SiteFaultsTest, StopEndsAnswersStillStreaming) {
    // A client that reads slowly leaves the server blocked in a write once the socket buffers fill.
    // It has megabytes buffered before it would see the end, so it is told to give up once the
    // site has stopped.
    std::atomic<bool> giveUp{false};
    const Configure slowReader = [&giveUp](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(32 * 1024));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenTold);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &giveUp);
    };
    for (const FaultKind kind : {FaultKind::Drip, FaultKind::Endless, FaultKind::Huge}) {
        SCOPED_TRACE(static_cast<int>(kind));
        giveUp = false;
        m_site.ClearFaults();
        m_site.AddFault(Spoil(kind));
        const int before = m_site.RequestCount();
        auto transfer = std::async(std::launch::async, [&] { return Request(kList, slowReader); });
        for (int i = 0; i < 1000 && m_site.RequestCount() == before; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_GT(m_site.RequestCount(), before);
        std::this_thread::sleep_for(300ms); // into the streaming

        // A watchdog turns a hang into a failure.
        auto stopped = std::async(std::launch::async, [this] { m_site.Stop(); });
        const std::future_status stop = stopped.wait_for(15s);
        giveUp = true;
        ASSERT_EQ(std::future_status::ready, stop);
        const Transfer ended = transfer.get();
        EXPECT_NE(CURLE_OK, ended.code);
        EXPECT_EQ(200, ended.status);

        ASSERT_TRUE(m_site.Start(0));
        SignIn();
    }
}

TEST(SiteCommandLineTest, ParsesSwitchesAndRefusesBadValues) {
    std::string error;
    const std::optional<sitesim::CommandLine> line = sitesim::ParseCommandLine(
        {"--port", "8080", "--fault", "course:500", "--frozen-progress", "--fault", "any:503:3", "--fault",
         "postback:reset:1", "--fault", "list:huge", "--fault", "course:nul:2", "--expire-after", "7", "--log-requests", "--percent-per-pass", "100",
         "--account", "张三:pa:ss", "--account", "b:c"},
        error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(8080, line->port);
    EXPECT_EQ(7, line->expireAfter);
    EXPECT_TRUE(line->frozenProgress);
    EXPECT_TRUE(line->logRequests);
    EXPECT_EQ(100, line->percentPerPass);
    ASSERT_EQ(5u, line->faults.size());
    EXPECT_EQ(Stage::CoursePage, line->faults[0].stage);
    EXPECT_EQ(FaultKind::Status, line->faults[0].kind);
    EXPECT_EQ(500, line->faults[0].status);
    EXPECT_EQ(0, line->faults[0].times);
    EXPECT_EQ(Stage::Any, line->faults[1].stage);
    EXPECT_EQ(503, line->faults[1].status);
    EXPECT_EQ(3, line->faults[1].times);
    EXPECT_EQ(Stage::Postback, line->faults[2].stage);
    EXPECT_EQ(FaultKind::Reset, line->faults[2].kind);
    EXPECT_EQ(1, line->faults[2].times);
    EXPECT_EQ(FaultKind::Huge, line->faults[3].kind);
    EXPECT_EQ(Stage::CoursePage, line->faults[4].stage);
    EXPECT_EQ(FaultKind::Nul, line->faults[4].kind);
    EXPECT_EQ(2, line->faults[4].times);
    const std::vector<std::pair<std::string, std::string>> accounts = {{"张三", "pa:ss"}, {"b", "c"}};
    EXPECT_EQ(accounts, line->accounts);

    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--fault", "course:bogus"}, "unknown kind 'bogus'"},
        {{"--fault", "lobby:500"}, "unknown stage 'lobby'"},
        {{"--fault", "course"}, "STAGE:KIND"},
        {{"--fault", "course:500:2:1"}, "STAGE:KIND"},
        {{"--fault", "course:99"}, "unknown kind '99'"},
        {{"--fault", "course:600"}, "unknown kind '600'"},
        {{"--fault", "course:cut:-1"}, "TIMES"},
        {{"--fault", "course:cut:x"}, "TIMES"},
        {{"--fault"}, "--fault needs a value"},
        {{"--port", "65536"}, "--port '65536'"},
        {{"--expire-after", "-3"}, "--expire-after '-3'"},
        {{"--frozen"}, "unknown argument '--frozen'"},
        {{"--account", "nopassword"}, "ID:PASSWORD"},
        {{"--percent-per-pass", "0"}, "from 1 to 100"},
        {{"--percent-per-pass", "101"}, "from 1 to 100"},
        {{"--account", ":secret"}, "ID:PASSWORD"},
        {{"--account", "id:"}, "ID:PASSWORD"},
    };
    for (const auto& [args, message] : bad) {
        SCOPED_TRACE(message);
        error.clear();
        EXPECT_FALSE(sitesim::ParseCommandLine(args, error));
        EXPECT_NE(std::string::npos, error.find(message)) << error;
    }
}

// orlapen-sitesim run as a user runs it, with its output on pipes.
class SiteProgram {
public:
    explicit SiteProgram(std::vector<std::string> args) {
        args.insert(args.begin(), ORLAPEN_SITESIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~SiteProgram() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_err);
    }

    bool Started() const { return m_pid > 0; }

    // The first line it prints, waiting at most 10 s.
    std::string FirstLine() {
        std::string line;
        char c = 0;
        pollfd ready{m_out, POLLIN, 0};
        while (poll(&ready, 1, 10000) > 0 && read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Everything it wrote to standard error, once it has ended.
    std::string Errors() { return ReadToEnd(m_err); }
    // What it printed after the first line, once it has ended.
    std::string Rest() { return ReadToEnd(m_out); }

    // Its exit status, waiting at most 10 s; -1 when it did not exit by itself.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void Signal(int number) { kill(m_pid, number); }

private:
    static std::string ReadToEnd(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

TEST(SiteProgramTest, ServesWithTheFaultsGivenAndStopsOnSigterm) {
    const double started = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    SiteProgram program({"--port", "0", "--fault", "list:500:1", "--fault", "start:loop", "--frozen-progress",
                         "--log-requests"});
    ASSERT_TRUE(program.Started());
    const std::string line = program.FirstLine();
    const std::string prefix = "sitesim listening on ";
    ASSERT_EQ(0u, line.find(prefix)) << line;
    const std::string base = line.substr(prefix.size());
    ASSERT_EQ(0u, base.find("http://127.0.0.1:")) << base;

    EXPECT_EQ(500, Fetch(base + kList).status);
    const Transfer after = Fetch(base + kList);
    EXPECT_EQ(302, after.status) << "one answer spoiled, then the real one: sign in first";
    const Transfer loop = Fetch(base + kStart, Follow());
    EXPECT_EQ(CURLE_TOO_MANY_REDIRECTS, loop.code);

    program.Signal(SIGTERM);
    EXPECT_EQ(0, program.Wait());
    const double stopped = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();

    // --log-requests: every request, in order, with its answer's status and when it came on the
    // machine's monotonic clock.
    std::istringstream served(program.Rest());
    std::vector<std::string> requests;
    double last = started;
    for (std::string word, request; served >> word;) {
        double seconds = 0;
        int status = 0;
        served >> seconds >> status;
        std::getline(served, request);
        EXPECT_EQ("served", word);
        EXPECT_LE(last, seconds);
        EXPECT_GE(stopped, seconds);
        last = seconds;
        requests.push_back(std::to_string(status) + request);
    }
    ASSERT_LE(3u, requests.size());
    EXPECT_EQ("500 GET " + std::string(kList), requests[0]);
    EXPECT_EQ("302 GET " + std::string(kList), requests[1]);
    EXPECT_EQ("302 GET " + std::string(kStart), requests[2]);
}

TEST(SiteProgramTest, BadSwitchIsAUsageError) {
    SiteProgram program({"--fault", "course:bogus"});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(2, program.Wait());
    const std::string errors = program.Errors();
    EXPECT_NE(std::string::npos, errors.find("orlapen-sitesim: --fault 'course:bogus': unknown kind 'bogus'"))
        << errors;
    EXPECT_NE(std::string::npos, errors.find("Usage: orlapen-sitesim")) << errors;
}

} // namespace
