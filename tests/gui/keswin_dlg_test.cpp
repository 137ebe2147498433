// The main dialog driven on a real display: Start and its checks, the log pane fed from other
// threads, the keyboard, and closing in the middle of a run.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/Release.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FakeServer.h"
#include "tools/sitesim/SiteSim.h"
#include "ui/GuiText.h"
#include "ui/KeswinDlg.h"
#include "ui/StopSignals.h"

using guitest::CMessageBoxRecorder;
using guitest::PressKey;
using guitest::PumpUntil;
using guitest::SplitLines;

namespace {

using Box = std::pair<std::string, std::string>;

// The simulated training site with one account that has nothing left to study: a run signs in,
// finds no course and ends.
sitesim::Options OneIdleAccount() {
    sitesim::Options options;
    options.accounts.push_back({"demo", "demo123", "Tester", {}});
    return options;
}

class KeswinDlgTest : public testing::Test {
protected:
    void SetUp() override {
        m_dlg = new CKeswinDlg;
        m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(2));
        m_dlg->Show();
        ASSERT_TRUE(PumpUntil([this] { return m_dlg->IsShownOnScreen(); }));
    }

    void TearDown() override { CloseAndDestroy(); }

    // What the program does when the user closes the window: close, then destroy the dialog.
    void CloseAndDestroy() {
        if (!m_dlg)
            return;
        guitest::CWatchdog watchdog("closing the main dialog", std::chrono::seconds(30));
        m_dlg->Close();
        delete m_dlg;
        m_dlg = nullptr;
    }

    void Type(const std::string& account, const std::string& password) {
        m_dlg->m_editAccount->ChangeValue(FromAnsi(account));
        m_dlg->m_editPassword->ChangeValue(FromAnsi(password));
    }

    // Waits (bounded) until the run is over and every line of it is in the pane.
    bool WaitForRunShown() {
        return PumpUntil([this] {
            if (m_dlg->m_task.m_bRunning != 0)
                return false;
            std::lock_guard<std::mutex> hold(m_dlg->m_task.m_csLog);
            return m_dlg->m_task.m_nLogShown == static_cast<std::int32_t>(m_dlg->m_task.m_log.size());
        });
    }

    std::vector<std::string> TaskLog() {
        std::lock_guard<std::mutex> hold(m_dlg->m_task.m_csLog);
        return m_dlg->m_task.m_log;
    }

    std::vector<std::string> PaneLines() { return SplitLines(m_dlg->m_richLog->GetValue()); }

    CKeswinDlg* m_dlg = nullptr;
    CMessageBoxRecorder m_recorder;
};

TEST_F(KeswinDlgTest, OpensWithTheReleaseTagTheSiteAndFocusInTheAccountField) {
    auto* version = wxDynamicCast(m_dlg->FindWindow(CKeswinDlg::IDC_VERSION), wxStaticText);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(ToAnsi(version->GetLabel()), RELEASE_TAG);

    const std::string siteLine = "此软件可用于 " + m_dlg->m_task.m_strSiteUrl + " 挂机学习";
    bool found = false;
    for (wxWindow* child : m_dlg->GetChildren())
        found = found || ToAnsi(child->GetLabel()) == siteLine;
    EXPECT_TRUE(found) << "no label reads: " << siteLine;

    EXPECT_EQ(wxWindow::FindFocus(), m_dlg->m_editAccount);
}

// The site's accounts are mostly 18-character identity-card numbers: the field shows one whole at
// the dialog's font, so the start of an account can be checked at a glance.
TEST_F(KeswinDlgTest, AccountFieldShowsAWholeIdentityCardNumber) {
    const wxString account = "110101199003077777";
    const wxSize needed = m_dlg->m_editAccount->GetSizeFromTextSize(m_dlg->m_editAccount->GetTextExtent(account));
    EXPECT_GE(m_dlg->m_editAccount->GetSize().x, needed.x) << "the field cuts the account short";
    EXPECT_EQ(m_dlg->m_editPassword->GetSize().x, m_dlg->m_editAccount->GetSize().x) << "the fields line up";
}

// Every control inside the client area and none over another, whatever the widths the layout has.
TEST_F(KeswinDlgTest, ControlsStayInsideTheDialogAndApart) {
    const wxRect client(wxPoint(0, 0), m_dlg->GetClientSize());
    std::vector<wxWindow*> controls(m_dlg->GetChildren().begin(), m_dlg->GetChildren().end());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const wxRect rect = controls[i]->GetRect();
        SCOPED_TRACE(testing::Message() << ToAnsi(controls[i]->GetLabel()) << " #" << controls[i]->GetId() << " at "
                                        << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height);
        EXPECT_TRUE(client.Contains(rect));
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(rect.Intersects(controls[j]->GetRect()))
                << "overlaps " << ToAnsi(controls[j]->GetLabel()) << " #" << controls[j]->GetId();
    }
}

TEST_F(KeswinDlgTest, StartDuringARunIsRefusedAndThePaneKept) {
    Type("demo", "demo123");
    m_dlg->m_richLog->AppendText("line of the run\n");
    m_dlg->m_task.m_bRunning = 1;

    // A click on Start, as the button sends it.
    wxWindow* start = m_dlg->FindWindow(CKeswinDlg::IDC_START);
    ASSERT_NE(start, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, CKeswinDlg::IDC_START);
    click.SetEventObject(start);
    start->GetEventHandler()->ProcessEvent(click);

    EXPECT_EQ(m_recorder.m_boxes, (std::vector<Box>{{"任务正在执行，请稍候", "提示"}}));
    EXPECT_EQ(m_dlg->m_richLog->GetValue(), "line of the run\n");
    EXPECT_EQ(m_dlg->m_task.m_strAccount, "");
    m_dlg->m_task.m_bRunning = 0; // no worker was started
}

struct InputCase {
    const char* account;
    const char* password;
    const char* message;
    bool focusOnPassword;
};

TEST_F(KeswinDlgTest, BlankFieldsAreRefusedWithTheFocusPutBack) {
    const InputCase cases[] = {
        {"", "", "请填写账号", false},         {" \t  \t", "demo123", "请填写账号", false},
        {"\r\n\v\f", "", "请填写账号", false}, {"demo", "", "请填写密码", true},
        {"demo", "  \t ", "请填写密码", true},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(std::string("account [") + c.account + "] password [" + c.password + "]");
        m_recorder.m_boxes.clear();
        Type(c.account, c.password);
        m_dlg->m_richLog->ChangeValue("lines of the last run\n");
        m_dlg->m_richLog->SetFocus();
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_richLog; }));

        m_dlg->OnBnClickedStart();
        guitest::Pump();

        EXPECT_EQ(m_recorder.m_boxes, (std::vector<Box>{{c.message, "提示"}}));
        EXPECT_EQ(m_dlg->m_richLog->GetValue(), "");
        EXPECT_EQ(wxWindow::FindFocus(), c.focusOnPassword ? m_dlg->m_editPassword : m_dlg->m_editAccount);
        EXPECT_EQ(m_dlg->m_task.m_bRunning, 0);
        EXPECT_EQ(m_dlg->m_task.m_strAccount, "");
    }
}

TEST_F(KeswinDlgTest, TrimmedCredentialsReachTheSiteAndTheRunIsShown) {
    sitesim::SiteSimulator site(OneIdleAccount());
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type(" \tdemo  ", "\tdemo123\r\n ");

    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(WaitForRunShown());

    EXPECT_TRUE(m_recorder.m_boxes.empty());
    EXPECT_EQ(m_dlg->m_task.m_strAccount, "demo");
    EXPECT_EQ(m_dlg->m_task.m_strPassword, "demo123");
    // The fields keep what was typed.
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), " \tdemo  ");

    const std::vector<std::string> log = TaskLog();
    EXPECT_EQ(PaneLines(), log);
    bool signedIn = false;
    for (const std::string& line : log)
        signedIn = signedIn || line.find("登录成功，姓名：Tester") != std::string::npos;
    EXPECT_TRUE(signedIn) << "the site did not accept the trimmed credentials";
}

TEST_F(KeswinDlgTest, PaneShowsEveryLineOnceInOrderForBurstsFromTwoThreads) {
    constexpr int LINES_PER_THREAD = 2500;
    auto burst = [this](char tag) {
        for (int i = 0; i < LINES_PER_THREAD; ++i)
            m_dlg->m_task.AddLog(std::string(1, tag) + std::to_string(i));
    };
    std::thread first(burst, 'a');
    std::thread second(burst, 'b');
    const bool allShown = PumpUntil([this] {
        std::lock_guard<std::mutex> hold(m_dlg->m_task.m_csLog);
        return m_dlg->m_task.m_nLogShown == 2 * LINES_PER_THREAD;
    });
    first.join();
    second.join();
    ASSERT_TRUE(allShown);

    const std::vector<std::string> pane = PaneLines();
    EXPECT_EQ(pane, TaskLog());
    // Each thread's lines once each, in the order it added them.
    int next[2] = {0, 0};
    for (const std::string& line : pane) {
        const std::size_t at = line.find("] ");
        ASSERT_NE(at, std::string::npos) << line;
        const int who = line[at + 2] == 'a' ? 0 : 1;
        ASSERT_EQ(line.substr(at + 3), std::to_string(next[who])) << line;
        ++next[who];
    }
    EXPECT_EQ(next[0], LINES_PER_THREAD);
    EXPECT_EQ(next[1], LINES_PER_THREAD);

    // The notices still queued find nothing new and add nothing.
    guitest::Pump();
    m_dlg->OnStudyLog();
    EXPECT_EQ(PaneLines().size(), pane.size());
}

TEST_F(KeswinDlgTest, EnterAnywhereStartsEscDoesNothing) {
    sitesim::SiteSimulator site(OneIdleAccount());
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type("demo", "demo123");

    wxWindow* const fromLog = m_dlg->m_richLog;
    wxWindow* const fromPassword = m_dlg->m_editPassword;
    const struct {
        wxWindow* from;
        int key;
    } presses[] = {{fromLog, WXK_RETURN}, {fromPassword, WXK_NUMPAD_ENTER}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.from == fromLog ? "from the log pane" : "from the password field");
        m_dlg->m_task.m_strAccount.clear();
        press.from->SetFocus();
        EXPECT_TRUE(PressKey(press.from, press.key));
        // Start ran: the task was claimed with the credentials before the worker started.
        EXPECT_EQ(m_dlg->m_task.m_strAccount, "demo");
        ASSERT_TRUE(WaitForRunShown());
        EXPECT_FALSE(PaneLines().empty());
    }

    const std::vector<std::string> paneBefore = PaneLines();
    EXPECT_TRUE(PressKey(m_dlg->m_editAccount, WXK_ESCAPE));
    guitest::Pump();
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_EQ(PaneLines(), paneBefore);
    EXPECT_TRUE(m_recorder.m_boxes.empty());
}

// A site that answers the start page (with a session cookie) and then holds the login post until
// it is released: a run that will not end by itself.
class CHangingSite {
public:
    CHangingSite() {
        m_server.Server().Get("/index.aspx", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "ASP.NET_SessionId=hang; path=/");
            res.set_content("<input name=\"__VIEWSTATE\" value=\"state\" />", "text/html; charset=utf-8");
        });
        m_server.Server().Post("/index.aspx", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_bHolding = true;
            m_changed.notify_all();
            m_changed.wait_for(hold, std::chrono::seconds(60), [this] { return m_bReleased; });
            m_bHolding = false;
            res.set_content("released", "text/html");
        });
    }
    ~CHangingSite() { Release(); }

    bool Start() { return m_server.Start(); }
    std::string BaseUrl() const { return m_server.BaseUrl(); }
    bool Holding() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bHolding;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bReleased = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bHolding = false;
    bool m_bReleased = false;
    // Last, so that it stops (and waits for its handlers) before the state above goes.
    testsupport::FakeServer m_server;
};

TEST_F(KeswinDlgTest, ClosingMidRunStopsTheWorkerAndLeavesNoCookieFile) {
    CHangingSite site;
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type("demo", "demo123");
    const std::string cookieFile = m_dlg->m_task.m_http.CookieFile();

    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(PumpUntil([&] { return site.Holding(); }));
    ASSERT_TRUE(std::filesystem::exists(cookieFile)) << cookieFile;

    CloseAndDestroy();

    // The request was still being held: closing did not wait for the run to end by itself.
    EXPECT_TRUE(site.Holding());
    EXPECT_FALSE(std::filesystem::exists(cookieFile)) << cookieFile;
}

// A SIGTERM (a desktop logout, kill) while the dialog runs modally, as the program runs it, ends
// it the way the close box does: the run stops, the worker is joined, the cookie file goes with
// the task.
TEST(KeswinDlgSignals, StopSignalMidRunClosesTheDialogAndLeavesNoCookieFile) {
    InstallStopSignals(*wxTheApp);
    CHangingSite site;
    ASSERT_TRUE(site.Start());
    auto* dlg = new CKeswinDlg;
    dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(2));
    dlg->m_task.m_strSiteUrl = site.BaseUrl();
    const std::string cookieFile = dlg->m_task.m_http.CookieFile();

    std::atomic<bool> signalled{false};
    std::thread signaller;
    dlg->CallAfter([&] {
        dlg->m_editAccount->ChangeValue("demo");
        dlg->m_editPassword->ChangeValue("demo123");
        dlg->OnBnClickedStart();
        signaller = std::thread([&] {
            for (int i = 0; i < 2000 && !site.Holding(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            signalled = std::filesystem::exists(cookieFile);
            kill(getpid(), SIGTERM);
        });
    });
    {
        guitest::CWatchdog watchdog("a SIGTERM ending the modal dialog", std::chrono::seconds(30));
        dlg->ShowModal();
    }
    signaller.join();

    EXPECT_TRUE(signalled.load()) << "the run had signed in when the signal came";
    EXPECT_EQ(StopSignalReceived(), SIGTERM);
    EXPECT_EQ(dlg->m_task.m_bRunning.load(), 0) << "the worker was joined before ShowModal returned";
    EXPECT_TRUE(site.Holding()) << "the run was stopped, not left to end by itself";
    delete dlg;
    EXPECT_FALSE(std::filesystem::exists(cookieFile)) << cookieFile;
}

} // namespace
