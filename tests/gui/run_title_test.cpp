// The title shows where a run is at a glance, and what a run's end is summed up as.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/crt.h>

#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "ui/GuiText.h"
#include "engine/RunSummary.h"
#include "ui/RunTitle.h"

namespace {

TEST(RunTitle, ShowsWhatIsKnownOfTheRun) {
    const struct {
        CRunProgress progress;
        const wchar_t* title;
    } cases[] = {
        {{0, 0, -1}, L"Orlapen"},                    // signing in
        {{0, 3, -1}, L"Orlapen"},                    // list read, first course not begun
        {{1, 3, -1}, L"Orlapen \u2013 1/3"},         // its page not read yet
        {{2, 3, 68}, L"Orlapen \u2013 2/3 \u00b7 68%"},
        {{3, 3, 0}, L"Orlapen \u2013 3/3 \u00b7 0%"},
        {{1, 1, 130}, L"Orlapen \u2013 1/1 \u00b7 100%"}, // sites report past 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress.course << "/" << c.progress.courses << " "
                                        << c.progress.percent);
        EXPECT_EQ(RunTitle(c.progress), wxString(c.title));
    }
    EXPECT_EQ(IdleTitle(), wxString("Orlapen"));
}

TEST(RunSummary, IsTheSummaryLineElseTheLastLine) {
    const struct {
        const char* what;
        std::vector<std::string> log;
        std::string summary;
    } cases[] = {
        {"finished",
         {"[10:00:00] 登录成功，姓名：Tester", "[10:00:09] 学习结束：共 2 门课程，已完成 2 门，未完成 0 门"},
         "学习结束：共 2 门课程，已完成 2 门，未完成 0 门"},
        {"stopped after the sign-in",
         {"[10:00:00] 登录成功，姓名：Tester", "[10:00:05] 学习结束：共 2 门课程，已完成 1 门，未完成 1 门",
          "[10:00:05] 未完成：课程二（未学习）", "[10:00:05] 学习已停止"},
         "学习结束：共 2 门课程，已完成 1 门，未完成 1 门"},
        {"no course list", {"[10:00:00] 登录成功", "[10:00:01] 学习结束：未能获取课程列表"}, "学习结束：未能获取课程列表"},
        {"failed sign-in",
         {"[10:00:00] 正在登录，账号：demo", "[10:00:01] 登录失败.请检查培训网站是否能正常登录"},
         "登录失败.请检查培训网站是否能正常登录"},
        {"a course titled like a summary is not one",
         {"[10:00:00] 课程：学习结束：总结", "[10:00:02] 学习已停止"},
         "学习已停止"},
        {"no lines", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunSummary(c.log), c.summary);
    }
}

class RunTitleDialogTest : public guitest::MainDialogTest {};

// Every title seen during a run of two courses is the idle one or the place of the run; both
// courses show, and the title is the idle one again once the run has ended.
TEST_F(RunTitleDialogTest, FollowsTheRunAndReturnsWhenItEnds) {
    sitesim::Options options = guitest::DemoAccount({{"c1", "课程一", 0, true}, {"c2", "课程二", 40, true}});
    sitesim::SiteSimulator site(options);
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(20));
    Type("demo", "demo123");

    std::set<wxString> seen;
    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(guitest::PumpUntil(
        [&] {
            seen.insert(m_dlg->GetTitle());
            return !m_dlg->IsRunOpen();
        },
        std::chrono::seconds(60)));

    bool first = false, second = false;
    for (const wxString& title : seen) {
        SCOPED_TRACE(ToAnsi(title));
        int course = 0, courses = 0, percent = 0;
        const bool idle = title == IdleTitle();
        const bool place = wxSscanf(title, L"Orlapen \u2013 %d/%d \u00b7 %d%%", &course, &courses, &percent) == 3 ||
                           wxSscanf(title, L"Orlapen \u2013 %d/%d", &course, &courses) == 2;
        EXPECT_TRUE(idle || place);
        if (place) {
            EXPECT_EQ(courses, 2);
            first = first || course == 1;
            second = second || course == 2;
        }
    }
    EXPECT_TRUE(first && second) << seen.size() << " titles seen";
    EXPECT_EQ(m_dlg->GetTitle(), IdleTitle());
}

} // namespace
