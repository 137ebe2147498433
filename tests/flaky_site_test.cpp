// Whole runs of the command-line program against a simulated site that fails the way real sites
// fail, at every stage: each fault ends with the line and the exit status it must give, transient
// ones are retried, a lost sign-in is made again, and a course whose progress never moves is
// given up.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "platform/CodePage.h"
#include "tests/support/CliRunner.h"
#include "tests/support/ScriptedSite.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using sitesim::FaultKind;
using sitesim::Stage;
using testsupport::CliResult;

// One account with one course that two complete passes finish.
sitesim::Options OneCourse(int percentPerPass = 50) {
    // With the default of 50 the course goes 0, 50, 100. Passing 0 gives a course whose passes
    // succeed but leave the progress where it was.
    sitesim::Options options;
    options.accounts.push_back({"demo", "demo123", platform::Cp936ToUtf8("张晓明"),
                                {{"KJ1", platform::Cp936ToUtf8("会计基础"), 0, true}}});
    options.percentPerPass = percentPerPass;
    return options;
}

// Turns the program's UTF-8 output into lines that compare equal to the literals of this file:
// each is converted to code page 936 and loses its timestamp. Text after the last newline is
// dropped, so a line counts only once it is ended.
std::vector<std::string> Lines(const std::string& utf8Out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = utf8Out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(testsupport::WithoutTimestamp(platform::Utf8ToCp936(utf8Out.substr(start, end - start))));
    return lines;
}

// Compares whole lines, so a longer line that merely contains the text does not match.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Requests of the log that ask for a stage's page ("GET /index.aspx" ...), matched without case.
int CountStage(const std::vector<std::string>& requests, const std::string& methodAndPath) {
    int n = 0;
    // Taken by value because the copy is lowered in place. The text asked for is not lowered, so
    // callers must pass it in lower case.
    for (std::string r : requests) {
        std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test: "get /flashplay.aspx" also counts requests that carry a query string.
        n += r.rfind(methodAndPath, 0) == 0 ? 1 : 0;
    }
    return n;
}

// The site must be started first, since its address goes into the environment. Retry waits shrink
// to 1 ms, while the printed lines still name 5, 15 and 45 seconds. The 2 s request timeout keeps
// an answer that drips in from holding up the test for long.
CliResult RunDemo(sitesim::SiteSimulator& site) {
    CliEnvironment env = testsupport::SiteEnvironment(site.BaseUrl());
    env.retryWait = std::chrono::milliseconds(1);
    env.requestTimeoutSeconds = 2;
    return testsupport::RunCli({"demo"}, "demo123\n", env);
}

// Indexed by retry, from 0: entry i is the end of the line printed before retry i + 1.
const std::string kRetries[] = {"5 秒后重试（1/3）", "15 秒后重试（2/3）", "45 秒后重试（3/3）"};
const char kCoursePath[] = "/Application/NetSchool/CourseStudy.aspx?CourseID=KJ1";

struct FaultCase {
    const char* name;
    sitesim::Fault fault;
    const char* stageRequest; // lower case: "get /index.aspx"
    int attempts;             // requests of that stage: 1, or 4 for a transient failure tried 3 times more
    std::string cause;        // as the retry lines name it
    std::string failureLine;  // empty: the run recovers
    int status;
};

// The attempts follow from the fault. A lasting transient failure gives 1 + 3 = 4, and a 404, an
// oversized page or an unsupported protocol gives 1. When the run recovers, failed and good
// requests add up: two 429 answers and one good one make 3. The course page is read before the
// first pass and after each of the two, so two 503 answers make 2 + 3 = 5.
const FaultCase kFaults[] = {
    {"start page 500", {Stage::StartPage, FaultKind::Status, 500}, "get /index.aspx", 4, "HTTP 500",
     "登录失败，网络请求出错（HTTP 500）", kCliSignInFailed},
    {"start page 404", {Stage::StartPage, FaultKind::Status, 404}, "get /index.aspx", 1, "HTTP 404",
     "登录失败，网络请求出错（HTTP 404）", kCliSignInFailed},
    {"login post reset", {Stage::LoginPost, FaultKind::Reset}, "post /index.aspx", 4, "连接被重置",
     "登录失败，网络请求出错（连接被重置）", kCliSignInFailed},
    {"login post 429 twice", {Stage::LoginPost, FaultKind::Status, 429, 2}, "post /index.aspx", 3, "HTTP 429", "",
     kCliDone},
    {"course list broken chunks", {Stage::CourseList, FaultKind::BrokenChunked},
     "get /application/netschool/selectcourse.aspx", 4, "数据传输中断", "获取课程失败，网络请求出错（数据传输中断）",
     kCliUnfinished},
    {"course page 500", {Stage::CoursePage, FaultKind::Status, 500}, "get /application/netschool/coursestudy.aspx", 4,
     "HTTP 500", "无法打开课程页面（HTTP 500），本课程学习中止", kCliUnfinished},
    {"course page 404", {Stage::CoursePage, FaultKind::Status, 404}, "get /application/netschool/coursestudy.aspx", 1,
     "HTTP 404", "无法打开课程页面（HTTP 404），本课程学习中止", kCliUnfinished},
    {"course page cut", {Stage::CoursePage, FaultKind::Cut}, "get /application/netschool/coursestudy.aspx", 4,
     "页面不完整", "无法打开课程页面（页面不完整），本课程学习中止", kCliUnfinished},
    {"course page reset", {Stage::CoursePage, FaultKind::Reset}, "get /application/netschool/coursestudy.aspx", 4,
     "连接被重置", "无法打开课程页面（连接被重置），本课程学习中止", kCliUnfinished},
    {"course page drip", {Stage::CoursePage, FaultKind::Drip}, "get /application/netschool/coursestudy.aspx", 4,
     "连接超时", "无法打开课程页面（连接超时），本课程学习中止", kCliUnfinished},
    {"course page broken chunks", {Stage::CoursePage, FaultKind::BrokenChunked},
     "get /application/netschool/coursestudy.aspx", 4, "数据传输中断",
     "无法打开课程页面（数据传输中断），本课程学习中止", kCliUnfinished},
    {"course page endless", {Stage::CoursePage, FaultKind::Endless}, "get /application/netschool/coursestudy.aspx",
     1, "页面过大", "无法打开课程页面（页面过大），本课程学习中止", kCliUnfinished},
    {"course page 200 MB", {Stage::CoursePage, FaultKind::Huge}, "get /application/netschool/coursestudy.aspx", 1,
     "页面过大", "无法打开课程页面（页面过大），本课程学习中止", kCliUnfinished},
    {"course page redirect loop", {Stage::CoursePage, FaultKind::RedirectLoop},
     "get /application/netschool/coursestudy.aspx", 1 + 10 /* the request and the 10 redirects followed */,
     "重定向过多", "无法打开课程页面（重定向过多），本课程学习中止", kCliUnfinished},
    {"course page redirect to ftp", {Stage::CoursePage, FaultKind::RedirectToFtp},
     "get /application/netschool/coursestudy.aspx", 1, "不支持的网址协议",
     "无法打开课程页面（不支持的网址协议），本课程学习中止", kCliUnfinished},
    {"course page 503 twice", {Stage::CoursePage, FaultKind::Status, 503, 2},
     "get /application/netschool/coursestudy.aspx", 5, "HTTP 503", "", kCliDone},
    {"player page 500", {Stage::PlayerPage, FaultKind::Status, 500}, "get /flashplay.aspx", 4, "HTTP 500",
     "学习请求失败（HTTP 500），本课程学习中止", kCliUnfinished},
    {"postback cut", {Stage::Postback, FaultKind::Cut}, "post /flashplay.aspx", 4, "页面不完整",
     "学习请求失败（页面不完整），本课程学习中止", kCliUnfinished},
    {"every answer 503 three times", {Stage::Any, FaultKind::Status, 503, 3}, "get /index.aspx", 4, "HTTP 503", "",
     kCliDone},
    // A whole answer with a NUL byte early on: what follows the NUL never reaches the run, so the
    // answer counts as cut, wherever it comes.
    {"start page NUL", {Stage::StartPage, FaultKind::Nul}, "get /index.aspx", 4, "页面不完整",
     "登录失败，网络请求出错（页面不完整）", kCliSignInFailed},
    {"course list NUL", {Stage::CourseList, FaultKind::Nul}, "get /application/netschool/selectcourse.aspx", 4,
     "页面不完整", "获取课程失败，网络请求出错（页面不完整）", kCliUnfinished},
    {"course page NUL", {Stage::CoursePage, FaultKind::Nul}, "get /application/netschool/coursestudy.aspx", 4,
     "页面不完整", "无法打开课程页面（页面不完整），本课程学习中止", kCliUnfinished},
    {"course page NUL twice", {Stage::CoursePage, FaultKind::Nul, 0, 2}, "get /application/netschool/coursestudy.aspx",
     5, "页面不完整", "", kCliDone},
    {"player page NUL", {Stage::PlayerPage, FaultKind::Nul}, "get /flashplay.aspx", 4, "页面不完整",
     "学习请求失败（页面不完整），本课程学习中止", kCliUnfinished},
    {"postback NUL", {Stage::Postback, FaultKind::Nul}, "post /flashplay.aspx", 4, "页面不完整",
     "学习请求失败（页面不完整），本课程学习中止", kCliUnfinished},
    {"every answer NUL three times", {Stage::Any, FaultKind::Nul, 0, 3}, "get /index.aspx", 4, "页面不完整", "",
     kCliDone},
};

// Each case gets a simulator of its own, so neither the progress made nor a fault left over from
// one case reaches the next.
TEST(FlakySite, EachFaultAtEachStageEndsHonestly) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        sitesim::SiteSimulator site(OneCourse());
        ASSERT_TRUE(site.Start());
        site.AddFault(c.fault);

        const CliResult result = RunDemo(site);
        const std::vector<std::string> lines = Lines(result.out);

        EXPECT_EQ(result.status, c.status) << result.out;
        // Counts what reached the site, independently of what the program printed, so a retry that
        // is announced but not sent, or sent but not announced, shows up.
        EXPECT_EQ(CountStage(site.RequestLog(), c.stageRequest), c.attempts);
        // One line per retry, naming the cause and the wait.
        const int retries = c.failureLine.empty() ? c.fault.times : (c.attempts == 1 + 3 ? 3 : 0);
        // All three lines are checked both ways. With a fault that strikes twice, the first two
        // must be there and the third must not. A lasting transient failure needs all three. The
        // redirect loop makes 11 requests, but they are hops and not retries, so it needs none.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Has(lines, "网络异常（" + c.cause + "），" + kRetries[i]), i < retries) << kRetries[i];
        if (!c.failureLine.empty()) {
            EXPECT_TRUE(Has(lines, c.failureLine)) << result.out;
        }
        // Never success where there was none.
        if (c.status != kCliDone) {
            EXPECT_FALSE(Has(lines, "学习完毕"));
            EXPECT_FALSE(Has(lines, "学习结束：共 1 门课程，已完成 1 门，未完成 0 门"));
        } else {
            // When every course is done the summary is the last line, as no list of unfinished
            // courses follows it. The simulator's own record is asked as well, so the claim does
            // not rest on the output alone.
            EXPECT_EQ(lines.back(), "学习结束：共 1 门课程，已完成 1 门，未完成 0 门");
            EXPECT_EQ(site.Percent("demo", "KJ1"), 100);
        }
    }
}

TEST(FlakySite, UnfinishedCoursesAreNamedInTheSummary) {
    sitesim::SiteSimulator site(OneCourse());
    ASSERT_TRUE(site.Start());
    // A 404 is not retried, so the course ends at its first player page, after the sign-in, the
    // list and the course page have worked.
    site.AddFault({Stage::PlayerPage, FaultKind::Status, 404});

    const CliResult result = RunDemo(site);
    const std::vector<std::string> lines = Lines(result.out);
    // Fatal, because the next line indexes from the end: with fewer than two lines, size() - 2
    // would wrap round.
    ASSERT_GE(lines.size(), 2u);
    // The order matters here: first the totals, then the line that names the course with its
    // reason.
    EXPECT_EQ(lines[lines.size() - 2], "学习结束：共 1 门课程，已完成 0 门，未完成 1 门");
    EXPECT_EQ(lines.back(), "未完成：会计基础（学习请求失败：HTTP 404）");
    EXPECT_EQ(result.status, kCliUnfinished);
}

TEST(FlakySite, ProgressThatNeverMovesEndsTheCourseAfterThreePasses) {
    // At 0 percent per pass nothing fails on the network; the course can end only because the
    // program notices that the progress stands still.
    sitesim::SiteSimulator site(OneCourse(0));
    ASSERT_TRUE(site.Start());

    const CliResult result = RunDemo(site);
    const std::vector<std::string> lines = Lines(result.out);

    EXPECT_EQ(result.status, kCliUnfinished);
    // One player page per pass, so three passes were made and no fourth was begun.
    EXPECT_EQ(CountStage(site.RequestLog(), "get /flashplay.aspx"), 3);
    // The progress is shown once before the first pass and once after each of the three: 1 + 3 =
    // 4.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "--------- 当前进度：0%"), 4);
    EXPECT_TRUE(Has(lines, "学习进度没有变化，本课程学习中止"));
    EXPECT_EQ(lines.back(), "未完成：会计基础（学习进度没有变化）");
}

TEST(FlakySite, LostSignInIsMadeAgainAndTheCourseResumes) {
    sitesim::SiteSimulator site(OneCourse());
    ASSERT_TRUE(site.Start());
    // Sign-in (2), the list, the course page and part of the first pass.
    site.ExpireSessionsAfterRequests(2 + 1 + 1 + 2);

    // The sessions expire after 2 + 1 + 1 + 2 = 6 requests, which falls inside the first pass,
    // when a course is open and its work is half done.
    const CliResult result = RunDemo(site);
    const std::vector<std::string> lines = Lines(result.out);

    EXPECT_EQ(result.status, kCliDone) << result.out;
    // Kept as an iterator because the lines around it are checked too: the new sign-in must follow
    // directly, not just appear somewhere in the log.
    const auto again = std::find(lines.begin(), lines.end(), "登录已失效，正在重新登录");
    ASSERT_NE(again, lines.end()) << result.out;
    // Covers again[1] and again[2]: the found line and two more must exist before they are read.
    ASSERT_GE(lines.end() - again, 3);
    EXPECT_EQ(again[1], "正在登录，账号：demo");
    EXPECT_EQ(again[2], "登录成功，姓名：张晓明");
    // The pass that met the lost sign-in is not reported as done.
    EXPECT_NE(again[-1], "会计基础学习完成");
    // The interrupted pass is made up for: the course still reaches 100 on the site under the new
    // session.
    EXPECT_EQ(site.Percent("demo", "KJ1"), 100);
    EXPECT_EQ(lines.back(), "学习结束：共 1 门课程，已完成 1 门，未完成 0 门");
}

// ---- Sign-in lost for good, against canned pages -----------------------------------------------

const std::string kStart = "<input name=\"__VIEWSTATE\" value=\"v\"><input name=\"Login1:txtUserID\">";
// The answer that counts as a successful sign-in; the name in the span is the member's.
const std::string kMember = "会员姓名<span id=\"UserInfo1_LblName\">李四</span>";
const std::string kRefused = "<script defer>alert(\"帐号或密码有误\");</script>";
// Two courses, so that a test can make the first one end the run and then check that the second is
// reported as not studied.
const std::string kSelection =
    "请选择您要学习的课程"
    "<td class=\"cssSelectCourseMiddle\"><a href=\"./C.aspx?id=1\">课程一</a>"
    "<td class=\"cssSelectCourseMiddle\"><a href=\"./C.aspx?id=2\">课程二</a>";

// The course page keeps answering with the sign-in form, which the run takes as a lost sign-in.
// Each new sign-in is accepted, so nothing but the limit of three can end the cycle.
TEST(SignInAgain, GivesUpAfterThreeAndTheRunEnds) {
    testsupport::ScriptedSite site;
    site.Script("GET /index.aspx", {kStart});
    site.Script("POST /index.aspx", {kMember});
    site.Script("GET /Application/NetSchool/SelectCourse.aspx", {kSelection});
    site.Script("GET /Application/NetSchool/C.aspx?id=1", {kStart}); // the sign-in never holds
    site.Start();

    site.Task().Run();
    const std::vector<std::string> lines = site.Lines();

    EXPECT_EQ(std::count(lines.begin(), lines.end(), "登录已失效，正在重新登录"), 3);
    // The sum is 13, which leaves no room for a request to the second course.
    EXPECT_EQ(site.Requests().size(), 2u + 1 + 4 * 1 + 3 * 2) << "sign-in, list, 4 course pages, 3 sign-ins again";
    // The last four lines are compared as one list, so their order is checked and nothing may
    // stand between them. The course that was begun is named with its reason, the one not begun is
    // listed apart.
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"登录多次失效，学习中止", "学习结束：共 2 门课程，已完成 0 门，未完成 2 门",
                                              "未完成：课程一（登录已失效）", "另有 1 门课程未学习：课程二"}));
    // The first sign-in did succeed, so the run counts as signed in although it was lost later;
    // completeness is a separate answer.
    EXPECT_TRUE(site.Task().LastRunSignedIn());
    EXPECT_FALSE(site.Task().LastRunComplete());
}

TEST(SignInAgain, ARefusedSignInEndsTheRunAtOnce) {
    testsupport::ScriptedSite site;
    site.Script("GET /index.aspx", {kStart});
    // The answers are used in order: the first sign-in is accepted, the one made after the loss is
    // refused.
    site.Script("POST /index.aspx", {kMember, kRefused});
    site.Script("GET /Application/NetSchool/SelectCourse.aspx", {kSelection});
    site.Script("GET /Application/NetSchool/C.aspx?id=1", {kStart});
    site.Start();

    site.Task().Run();
    const std::vector<std::string> lines = site.Lines();

    EXPECT_EQ(std::count(lines.begin(), lines.end(), "登录已失效，正在重新登录"), 1);
    EXPECT_TRUE(Has(lines, "请修改账号或密码后再试"));
    EXPECT_TRUE(Has(lines, "重新登录失败，学习中止"));
    const std::vector<std::string> requests = site.Requests();
    // Two posts in all: the first sign-in and the single attempt to renew it.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /index.aspx"), 2)
        << "a refused password is never retried";
    EXPECT_EQ(lines.back(), "另有 1 门课程未学习：课程二");
}

// Each course meets a different check. The first has an over-long address in the course list. The
// second opens normally, but its page links to an over-long player address.
TEST(LongLinks, AreRefusedWithALine) {
    // The query value alone is as long as the limit, so any address that contains it is over the
    // limit.
    const std::string longQuery(CStudyTask::MAX_LINK_BYTES, 'a');
    testsupport::ScriptedSite site;
    site.Script("GET /index.aspx", {kStart});
    site.Script("POST /index.aspx", {kMember});
    site.Script("GET /Application/NetSchool/SelectCourse.aspx",
                {"请选择您要学习的课程<td class=\"cssSelectCourseMiddle\"><a href=\"./C.aspx?id=" + longQuery +
                 "\">c</a><td class=\"cssSelectCourseMiddle\"><a href=\"./C.aspx?id=2\">c</a>"});
    site.Script("GET /Application/NetSchool/C.aspx?id=2",
                {"<input name=percent value=\"10%\"><a href=\"flashplay.aspx?id=" + longQuery + "\">课</a>"});
    site.Start();

    site.Task().Run();
    const std::vector<std::string> lines = site.Lines();

    // Both lines must appear: refusing the first course ends that course and not the run,
    // otherwise the second would not be reached.
    EXPECT_TRUE(Has(lines, "课程地址过长，本课程学习中止"));
    EXPECT_TRUE(Has(lines, "课程学习页面地址过长，本课程学习中止"));
    for (const std::string& request : site.Requests())
        EXPECT_LT(request.size(), CStudyTask::MAX_LINK_BYTES) << "no over-long address goes out";
}

// A stop during a retry wait (the product's 5 s) ends the run at once.
TEST(Retry, AStopWakesTheWait) {
    sitesim::SiteSimulator site(OneCourse());
    ASSERT_TRUE(site.Start());
    site.AddFault({Stage::StartPage, FaultKind::Status, 503});
    // The task is driven directly and not through RunDemo, which would cut the retry wait to 1 ms
    // and leave nothing to interrupt.
    CStudyTask task;
    task.m_strSiteUrl = site.BaseUrl();
    // Shortens the pause between requests and leaves the retry wait alone. The settings are made
    // before the thread starts, so the run sees them from its beginning.
    task.SetRequestPauseForTesting(std::chrono::milliseconds(1));
    task.m_bRunning = 1;
    // The lambda refers to the task, which is declared earlier and so outlives the future. The
    // future's destructor waits for the run, even if an assertion leaves the test early.
    auto run = std::async(std::launch::async, [&] { task.Run(); });
    // Polls for the first request for about 5 s at most (500 times 10 ms), so a run that sends
    // nothing cannot hang the test here.
    for (int i = 0; i < 500 && site.RequestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // into the wait
    task.RequestStop();
    // Well inside the 5 s wait: only the stop can have ended it.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(4)), std::future_status::ready);

    // The log is read only after the future was ready, when the run's thread no longer writes to
    // it.
    std::vector<std::string> lines;
    for (const std::string& line : task.m_log)
        lines.push_back(testsupport::WithoutTimestamp(line));
    // The account is blank because none was set. The stop follows the first retry line directly,
    // with no second attempt announced.
    EXPECT_EQ(lines, (std::vector<std::string>{"正在登录，账号：", "网络异常（HTTP 503），5 秒后重试（1/3）", "学习已停止"}));
    // The stop ends the wait without the retry being sent.
    EXPECT_EQ(site.RequestCount(), 1);
}

} // namespace
