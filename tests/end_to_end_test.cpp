// Whole runs against the simulated training site, and stopping a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tests/support/FakeServer.h"
#include "tests/support/ScriptedSite.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using testsupport::WithoutTimestamp;

// Call this only when the run is over: m_log is read without a lock.
std::vector<std::string> Lines(CStudyTask& task) {
    std::vector<std::string> lines;
    for (const std::string& line : task.m_log)
        lines.push_back(WithoutTimestamp(line));
    return lines;
}

// Tests call StartSite before RunAs, since the task needs the simulator's address.
class EndToEnd : public ::testing::Test {
protected:
    void StartSite(sitesim::Options options = sitesim::DemoOptions()) {
        m_site = std::make_unique<sitesim::SiteSimulator>(std::move(options));
        ASSERT_TRUE(m_site->Start());
        m_task.m_strSiteUrl = m_site->BaseUrl();
        // A whole run makes dozens of requests, and at the normal pause of half a second each test
        // would take many seconds.
        m_task.SetRequestPauseForTesting(std::chrono::milliseconds(1));
    }
    void RunAs(const std::string& account, const std::string& password) {
        // The running flag is set by the caller before Run, which clears it when it ends; the stop
        // test does the same.
        m_task.m_bRunning = 1;
        m_task.m_strAccount = account;
        m_task.m_strPassword = password;
        m_task.Run();
    }

    // Members are destroyed in reverse order, so the task goes while the simulator it talks to
    // still exists.
    std::unique_ptr<sitesim::SiteSimulator> m_site;
    CStudyTask m_task;
};

// A pass adds 34 points, capped at 100. The first course goes 0, 34, 68, 100 and the second 40,
// 74, 100. The third is complete from the start.
TEST_F(EndToEnd, DemoAccountStudiesEveryCourseToComplete) {
    StartSite();
    RunAs("demo", "demo123");

    const std::string first = "企业会计准则解读", second = "会计职业道德规范";
    std::vector<std::string> expected = {"正在登录，账号：demo", "登录成功，姓名：张晓明", "正在获取课程信息", "获取课程完成"};
    for (const char* percent : {"0", "34", "68"})
        expected.insert(expected.end(), {std::string("--------- 当前进度：") + percent + "%", "正在学习：" + first,
                                         first + "学习完成"});
    expected.push_back("--------- 当前进度：100%");
    for (const char* percent : {"40", "74"})
        expected.insert(expected.end(), {std::string("--------- 当前进度：") + percent + "%", "正在学习：" + second,
                                         second + "学习完成"});
    // Two lines of 100% follow each other: the second course's last reading and the only reading
    // of the third.
    expected.insert(expected.end(), {"--------- 当前进度：100%", "--------- 当前进度：100%",
                                     "学习结束：共 3 门课程，已完成 3 门，未完成 0 门"});
    EXPECT_EQ(Lines(m_task), expected);
    EXPECT_TRUE(m_task.LastRunComplete());

    // The simulator's own figures are checked too, so the log alone cannot make the test pass.
    EXPECT_EQ(m_site->Percent("demo", "KJ2017001"), 100);
    EXPECT_EQ(m_site->Percent("demo", "KJ2017002"), 100);
    EXPECT_EQ(m_task.m_bRunning.load(), 0);
    EXPECT_TRUE(m_task.LastRunSignedIn());
}

// A refused sign-in ends the run with three lines: the attempt, the site's answer and the advice.
// The course list is not requested.
TEST_F(EndToEnd, WrongPasswordEndsAfterTheSignIn) {
    StartSite();
    RunAs("demo", "wrong");
    const std::vector<std::string> lines = Lines(m_task);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("帐号或密码有误"), std::string::npos);
    EXPECT_EQ(lines[2], "请修改账号或密码后再试");
    EXPECT_FALSE(m_task.LastRunSignedIn());
    EXPECT_TRUE(m_task.m_courses.empty());
}

TEST_F(EndToEnd, AccountWithoutCoursesEndsAfterTheList) {
    sitesim::Options options;
    // The simulator takes names in UTF-8 while the literals here are code page 936, hence the
    // conversion. The expected log line has the name back in code page 936.
    options.accounts.push_back({"idle", "pw", platform::Cp936ToUtf8("王五"), {}});
    StartSite(options);
    RunAs("idle", "pw");
    EXPECT_EQ(Lines(m_task), (std::vector<std::string>{"正在登录，账号：idle", "登录成功，姓名：王五", "正在获取课程信息",
                                                       "当前没有需要培训的课程，请打开网站查看是否已经充值",
                                                       "学习结束：共 0 门课程，已完成 0 门，未完成 0 门"}));
    EXPECT_TRUE(m_task.LastRunComplete()) << "an empty list counts as done";
}

// The eight requests are two for the sign-in, one for the list, one course page, and a pass of
// player page plus three postbacks. The ninth, the next course reading, meets the start page.
TEST_F(EndToEnd, ExpiredSignInIsMadeAgainAndEveryCourseFinishes) {
    StartSite();
    // Sign-in, the list, then the first course page and one pass: the next reading finds the
    // site's start page.
    m_site->ExpireSessionsAfterRequests(2 + 1 + 1 + 4);
    RunAs("demo", "demo123");
    const std::vector<std::string> lines = Lines(m_task);
    // The lost session is noticed once and leads to one new sign-in, giving two success lines in
    // all. The interrupted course is then taken up again, not counted as failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "登录已失效，正在重新登录"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "登录成功，姓名：张晓明"), 2);
    EXPECT_EQ(lines.back(), "学习结束：共 3 门课程，已完成 3 门，未完成 0 门");
    EXPECT_EQ(m_site->Percent("demo", "KJ2017001"), 100);
    EXPECT_EQ(m_site->Percent("demo", "KJ2017002"), 100);
    EXPECT_TRUE(m_task.LastRunComplete());
}

TEST_F(EndToEnd, StopMidRunEndsPromptlyAndLeavesNoCookieFile) {
    StartSite();
    auto task = std::make_unique<CStudyTask>(); // the product's 500 ms pause: a run that takes a while
    task->m_strSiteUrl = m_site->BaseUrl();
    // The path is copied now because it is still needed after the task is gone.
    const std::string cookieFile = task->m_http.CookieFile();
    task->m_bRunning = 1;
    task->m_strAccount = "demo";
    task->m_strPassword = "demo123";

    // The future is declared after the task, so if an assertion leaves the test early its
    // destructor waits for the run before the task is destroyed.
    auto run = std::async(std::launch::async, [&] { task->Run(); });
    // Wait (bounded) until the run is into its courses, then stop it.
    for (int i = 0; i < 200 && !task->LastRunSignedIn(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above lasts at most 10 seconds, 200 steps of 50 ms. Without a sign-in there would
    // be no cookie file to check later.
    ASSERT_TRUE(task->LastRunSignedIn());
    task->RequestStop();
    // Five seconds is far less than the remaining courses need at the normal pause, so ending in
    // time shows the stop took effect.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    EXPECT_EQ(Lines(*task).back(), "学习已停止");
    EXPECT_EQ(task->m_bRunning.load(), 0);
    EXPECT_FALSE(task->LastRunComplete());
    EXPECT_TRUE(platform::FileExists(cookieFile)); // the sign-in was stored...
    task.reset();
    EXPECT_FALSE(platform::FileExists(cookieFile)); // ...and goes with the task
}

// A transfer that hangs is aborted by the stop, well before the 30 s limit.
TEST(Stop, AbortsATransferInFlight) {
    // Declared before the server, so the server (and its handler threads) goes first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the server's thread and read on the test's, so it has to be atomic.
    std::atomic<bool> arrived{false};
    testsupport::FakeServer server;
    server.Server().Get("/index.aspx", [&](const httplib::Request&, httplib::Response& res) {
        arrived = true;
        // The answer is held until the test releases it, with a limit of 20 seconds so that a
        // failed test cannot hang for good.
        released.wait_for(std::chrono::seconds(20));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.Start());

    CStudyTask task;
    task.m_strSiteUrl = server.BaseUrl();
    task.SetRequestPauseForTesting(std::chrono::milliseconds(1));
    auto run = std::async(std::launch::async, [&] { task.Run(); });
    for (int i = 0; i < 200 && !arrived; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The stop must hit a request already in flight; one made earlier would only test the check
    // between requests.
    ASSERT_TRUE(arrived.load());
    task.RequestStop();
    // The result is kept and asserted only after the release, so the handler is freed even when
    // the run did not end. Five seconds is shorter than the handler's 20, so a run that ended in
    // time cannot have received the answer.
    const auto status = run.wait_for(std::chrono::seconds(5));
    release.set_value(); // lets the server's handler finish either way
    ASSERT_EQ(status, std::future_status::ready);
    // No account was set, so the first line ends at its colon. The aborted request adds no failure
    // line of its own.
    EXPECT_EQ(Lines(task), (std::vector<std::string>{"正在登录，账号：", "学习已停止"}));
}

} // namespace
