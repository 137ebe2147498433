// The study task's log channel, address resolution, pacing and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <thread>

#include "tests/support/ScriptedSite.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using testsupport::ScriptedSite;
using testsupport::WithoutTimestamp;

// A main window that only counts what reaches it, as a real one queues it.
class CountingWindow : public platform::IMessageTarget {
public:
    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (msg == WM_STUDY_LOG && wParam == 0 && lParam == 0)
            ++posts;
    }
    std::atomic<int> posts{0};
};

class RegisteredWindow {
public:
    explicit RegisteredWindow(platform::IMessageTarget* target) { platform::SetMainWindow(target); }
    ~RegisteredWindow() { platform::SetMainWindow(nullptr); }
};

TEST(AddLog, PrefixesTheTimeOfDayAndPostsOncePerLine) {
    CountingWindow window;
    RegisteredWindow registered(&window);
    CStudyTask task;

    task.AddLog("");
    task.AddLog("第二行");

    ASSERT_EQ(task.m_log.size(), 2u);
    const std::regex prefix(R"(\[\d\d:\d\d:\d\d\] )");
    EXPECT_TRUE(std::regex_match(task.m_log[0], prefix)) << task.m_log[0];
    EXPECT_EQ(WithoutTimestamp(task.m_log[1]), "第二行");
    EXPECT_EQ(window.posts.load(), 2);
}

// TZ for the life of the object, then back as it was.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

std::string ClockText(long secondOfDay) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    return text;
}

// The time in a line is the local time of day, hours first, 24-hour, as the clock read it when the
// line was added. Fixed zones (no daylight saving) with odd offsets about twelve hours apart tell
// local time from UTC, one order of the fields from another, and a 12-hour clock from the 24-hour
// one; the expected time is worked out from the offset, not by the library call the task makes.
TEST(AddLog, TheTimeIsTheLocalTimeOfDayHoursFirst) {
    const struct {
        const char* tz;
        long eastOfUtc; // seconds
    } zones[] = {
        {"ORL-05:30", 5 * 3600 + 30 * 60},
        {"ORL+06:29:47", -(6 * 3600 + 29 * 60 + 47)},
    };
    constexpr long kDay = 24 * 3600;
    const std::regex stamp(R"(\[(\d\d):(\d\d):(\d\d)\] line)");
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.tz);
        ScopedTimeZone timeZone(zone.tz);
        CStudyTask task;
        const std::time_t before = std::time(nullptr);
        task.AddLog("line");
        const std::time_t after = std::time(nullptr);

        ASSERT_EQ(task.m_log.size(), 1u);
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(task.m_log[0], fields, stamp)) << task.m_log[0];
        const long hours = std::stol(fields[1]), minutes = std::stol(fields[2]),
                   seconds = std::stol(fields[3]);
        ASSERT_TRUE(hours < 24 && minutes < 60 && seconds < 60) << task.m_log[0];
        const long shown = hours * 3600 + minutes * 60 + seconds;
        auto local = [&](std::time_t t) {
            return ((static_cast<long>(t % kDay) + zone.eastOfUtc) % kDay + kDay) % kDay;
        };
        // From the clock before to the clock after, across midnight too.
        const long sinceBefore = ((shown - local(before)) % kDay + kDay) % kDay;
        EXPECT_LE(sinceBefore, static_cast<long>(after - before))
            << task.m_log[0] << ": the local time was " << ClockText(local(before)) << " to "
            << ClockText(local(after));
    }
}

TEST(AddLog, WithoutAMainWindowTheLineStays) {
    CStudyTask task;
    task.AddLog("x"); // no window registered: its post goes nowhere, harmlessly

    CountingWindow window;
    RegisteredWindow registered(&window);
    std::vector<std::string> shown;
    task.DrainLog([&shown](const std::string& line) { shown.push_back(WithoutTimestamp(line)); });
    EXPECT_EQ(shown, std::vector<std::string>{"x"}) << "the line waits in the log for a window";
    EXPECT_EQ(window.posts.load(), 0) << "a post made while no window was registered is not delivered later";
}

TEST(DrainLog, ShowsEachLineOnceAndAnEmptyDrainChangesNothing) {
    CStudyTask task;
    task.AddLog("a");
    task.AddLog("b");
    std::vector<std::string> shown;
    auto show = [&](const std::string& line) { shown.push_back(WithoutTimestamp(line)); };

    EXPECT_EQ(task.DrainLog(show), 2u);
    EXPECT_EQ(task.DrainLog(show), 0u);
    EXPECT_EQ(task.m_nLogShown, 2);
    task.AddLog("c");
    EXPECT_EQ(task.DrainLog(show), 1u);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c"}));
}

// Producers on two threads, the drain on this one, woken by the posts as a window would be.
TEST(DrainLog, ConcurrentProducersLoseNoLineAndShowNoneTwice) {
    CountingWindow window;
    RegisteredWindow registered(&window);
    CStudyTask task;
    constexpr int kPerThread = 5000;

    auto produce = [&task](char tag) {
        for (int i = 0; i < kPerThread; ++i)
            task.AddLog(std::string(1, tag) + std::to_string(i));
    };
    std::thread first(produce, 'a');
    std::thread second(produce, 'b');

    std::vector<std::string> shown;
    auto show = [&](const std::string& line) { shown.push_back(WithoutTimestamp(line)); };
    while (shown.size() < 2u * kPerThread) {
        if (task.DrainLog(show) == 0)
            std::this_thread::yield();
    }
    first.join();
    second.join();
    task.DrainLog(show);

    ASSERT_EQ(shown.size(), 2u * kPerThread);
    int nextA = 0, nextB = 0;
    for (const std::string& line : shown) {
        int& next = line[0] == 'a' ? nextA : nextB;
        ASSERT_EQ(line.substr(1), std::to_string(next)) << "out of order or repeated";
        ++next;
    }
    EXPECT_EQ(window.posts.load(), 2 * kPerThread);
}

TEST(MakeAbsoluteUrl, ResolvesAgainstTheSiteAddress) {
    CStudyTask task;
    task.m_strSiteUrl = "http://site.test";
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/index.aspx", "http://site.test/index.aspx"},
        {"/", "http://site.test"},
        {"flashplay.aspx?id=1", "http://site.test/flashplay.aspx?id=1"},
        {"", "http://site.test/"},
        {"http://other.test/x", "http://other.test/x"},
        {"HTTP://other.test/x", "http://site.test/HTTP://other.test/x"},
        {"https://other.test/x", "http://site.test/https://other.test/x"},
        {"a?r=http://x", "http://site.test/a?r=http://x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(task.MakeAbsoluteUrl(c.path), c.url);
    }
}

TEST(Run, ResetsThePerRunStateAndReleasesTheTask) {
    ScriptedSite site;
    site.Script("GET /index.aspx", {""});
    site.Start();
    CStudyTask& task = site.Task();
    task.m_courses = {"/stale"};
    task.AddLog("old line");
    task.m_nLogShown = 1;
    task.m_bRunning = 1;

    task.Run();

    EXPECT_EQ(task.m_bRunning.load(), 0);
    EXPECT_TRUE(task.m_courses.empty());
    EXPECT_EQ(task.m_nLogShown, 0);
    EXPECT_EQ(site.Lines(), (std::vector<std::string>{"正在登录，账号：", "登录失败.请检查培训网站是否能打开"}));
    EXPECT_FALSE(task.LastRunSignedIn());
}

// The product's own pause: consecutive requests reach the site at least 500 ms apart.
TEST(Pacing, RequestsAreAtLeastHalfASecondApart) {
    testsupport::FakeServer server;
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    server.Server().Get("/a", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(lock);
        arrivals.push_back(std::chrono::steady_clock::now());
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    CStudyTask task; // the product's pause, untouched
    task.m_strSiteUrl = server.BaseUrl();

    task.GetPage("/a", "");
    const auto afterFirst = std::chrono::steady_clock::now();
    task.GetPage("/a", "");

    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - afterFirst, std::chrono::milliseconds(500));
}

// A whole run at the product's own pause, with a transient failure on the way: every request
// reaches the site at least 500 ms after the one before it (the run's first, 500 ms after the run
// began), the retry included. Only the wait before the retry itself is cut short. A redirect is
// followed at once, as a browser does: it belongs to the request it answers.
TEST(Pacing, EveryRequestOfARunWaitsHalfASecondTheRetryToo) {
    sitesim::Options options;
    options.accounts.push_back({"demo", "demo123", "Tester", {{"KJ1", "Course", 0, true}}});
    options.percentPerPass = 100; // one pass finishes the course
    sitesim::SiteSimulator site(options);
    site.AddFault({sitesim::Stage::CoursePage, sitesim::FaultKind::Status, 503, 1});
    ASSERT_TRUE(site.Start());
    CStudyTask task; // the product's pause, untouched
    task.SetRetryWaitForTesting(std::chrono::milliseconds(1));
    task.m_strSiteUrl = site.BaseUrl();
    task.m_strAccount = "demo";
    task.m_strPassword = "demo123";
    task.m_bRunning = 1;

    const auto began = std::chrono::steady_clock::now();
    task.Run();

    EXPECT_TRUE(task.LastRunComplete());
    const std::vector<sitesim::ServedRequest> served = site.ServedRequests();
    // The course page, refused once with a 503, was asked for again.
    const std::string coursePage = "GET /Application/NetSchool/CourseStudy.aspx?CourseID=KJ1";
    const auto retried = std::adjacent_find(served.begin(), served.end(), [](const auto& a, const auto& b) {
        return a.status == 503 && a.line == b.line;
    });
    ASSERT_NE(retried, served.end()) << "no request was tried again";
    EXPECT_EQ(retried->line, coursePage);
    std::vector<std::string> lines;
    for (const std::string& line : task.m_log)
        lines.push_back(WithoutTimestamp(line));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "网络异常（HTTP 503），5 秒后重试（1/3）"), lines.end());

    auto previous = began;
    std::string previousLine = "the start of the run";
    int paced = 0;
    for (std::size_t i = 0; i < served.size(); ++i) {
        const bool followsRedirect = i > 0 && served[i - 1].status >= 300 && served[i - 1].status < 400;
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(served[i].arrived - previous);
        if (!followsRedirect) {
            EXPECT_GE(gap.count(), 500) << "request " << i << " (" << served[i].line << ") came "
                                        << gap.count() << " ms after " << previousLine;
            ++paced;
        }
        previous = served[i].arrived;
        previousLine = served[i].line;
    }
    EXPECT_GE(paced, 9) << "start page, sign-in, course list, course page twice, player, three postbacks";
}

TEST(Stop, AStopBeforeTheRunEndsItAtOnce) {
    ScriptedSite site;
    site.Start();
    CStudyTask& task = site.Task();
    task.RequestStop();
    task.Run();
    EXPECT_EQ(site.Lines(), std::vector<std::string>{"学习已停止"});
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_EQ(task.m_bRunning.load(), 0);
}

} // namespace
