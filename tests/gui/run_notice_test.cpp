// A run that ends while the main window is not the active one ends with a desktop notification of
// its summary; one that the user watched end, or ended by closing the window, does not. The
// notifications go to the recording service that with-session-bus.sh runs on a private bus.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "platform/CodePage.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "tests/gui/RecordedNotifications.h"
#include "engine/RunSummary.h"
#include "ui/StopSignals.h"

using guitest::PumpUntil;

namespace {

using guitest::Notification;
using guitest::Recorded;

class RunNoticeTest : public guitest::MainDialogTest {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("ORLAPEN_TEST_NOTIFICATIONS"), nullptr)
            << "no notification service: run under tests/gui/with-session-bus.sh";
        guitest::MainDialogTest::SetUp();
        m_nBefore = Recorded().size();
    }

    // The notifications shown since the test began.
    std::vector<Notification> Shown() {
        std::vector<Notification> all = Recorded();
        return std::vector<Notification>(all.begin() + static_cast<std::ptrdiff_t>(m_nBefore), all.end());
    }

    std::size_t m_nBefore = 0;
};

TEST_F(RunNoticeTest, ARunThatEndsUnwatchedIsAnnouncedWithItsSummary) {
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "课程一", 40, true}, {"c2", "课程二", 100, true}}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    const struct {
        const char* what;
        const char* password;
        const char* body; // empty: the run's last line
    } cases[] = {
        {"finished", "demo123", "学习结束：共 2 门课程，已完成 2 门，未完成 0 门"},
        {"failed sign-in", "wrong", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Shown().size();
        ASSERT_TRUE(guitest::Activate(OtherWindow()));
        ASSERT_FALSE(m_dlg->IsActive());
        Type("demo", c.password);
        ASSERT_TRUE(RunToTheEnd());

        const std::vector<std::string> log = TaskLog();
        ASSERT_FALSE(log.empty());
        std::string body = c.body;
        if (body.empty())
            body = log.back().substr(log.back().find("] ") + 2);
        EXPECT_EQ(RunSummary(log), body);
        const std::vector<Notification> shown = Shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().summary, "Orlapen");
        EXPECT_EQ(shown.back().body, platform::Cp936ToUtf8(body));
    }
}

TEST_F(RunNoticeTest, ARunWatchedToItsEndIsNotAnnounced) {
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "课程一", 40, true}}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    ASSERT_TRUE(guitest::Activate(m_dlg));
    Type("demo", "demo123");
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_TRUE(m_dlg->m_task.LastRunComplete());
    // The service answers only after it recorded, and showing waits for the answer.
    EXPECT_TRUE(Shown().empty());
}

// Closing the window is the user's own way to stop: no notice, even from the background.
TEST_F(RunNoticeTest, ClosingTheWindowMidRunIsNotAnnounced) {
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "课程一", 0, true}}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(200));
    ASSERT_TRUE(guitest::Activate(OtherWindow()));
    Type("demo", "demo123");
    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_task.LastRunSignedIn(); }));
    ASSERT_EQ(StopSignalReceived(), 0) << "a stop signal of an earlier test would make this a signal's close";

    CloseAndDestroy();
    EXPECT_TRUE(Shown().empty());
}

// A stop signal (a logout, kill) ends the run in the background while the dialog runs modally, as
// the program runs it: the summary of what was done is announced. Last in this file, as the signal
// stays received for the rest of the process.
TEST_F(RunNoticeTest, ARunEndedByAStopSignalIsAnnounced) {
    InstallStopSignals(*wxTheApp);
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "课程一", 0, true}, {"c2", "课程二", 0, true}}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(200));
    m_dlg->Hide();

    std::thread signaller;
    std::atomic<bool> signedIn{false};
    m_dlg->CallAfter([&] {
        ASSERT_TRUE(guitest::Activate(OtherWindow()));
        Type("demo", "demo123");
        m_dlg->OnBnClickedStart();
        signaller = std::thread([&] {
            // Once the first course is under way.
            for (int i = 0; i < 2000 && m_dlg->m_task.Progress().course < 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            signedIn = m_dlg->m_task.Progress().course >= 1;
            kill(getpid(), SIGTERM);
        });
    });
    {
        guitest::CWatchdog watchdog("a SIGTERM ending the modal dialog", std::chrono::seconds(60));
        m_dlg->ShowModal();
    }
    signaller.join();

    ASSERT_TRUE(signedIn.load());
    EXPECT_EQ(StopSignalReceived(), SIGTERM);
    EXPECT_FALSE(m_dlg->IsRunOpen());
    const std::vector<Notification> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, platform::Cp936ToUtf8("学习结束：共 2 门课程，已完成 0 门，未完成 2 门"));
}

} // namespace
