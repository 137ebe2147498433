// The main dialog driven on a real display: Start and its checks, the log pane fed from other
// threads, the masked password, and, with the dialog modal as the program shows it and real
// input through the X server, the keyboard, a click on Start, the "提示" box, closing in the
// middle of a run, and the log pane as its user sees it: read-only, following the newest line.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/Release.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalScript.h"
#include "tests/gui/NativeWidgets.h"
#include "tests/gui/RealKeys.h"
#include "tests/support/FakeServer.h"
#include "tests/support/ScriptedSite.h"
#include "tools/sitesim/SiteSim.h"
#include "ui/GuiText.h"
#include "ui/KeswinDlg.h"
#include "ui/StopSignals.h"

using guitest::CMessageBoxRecorder;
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

// What GTK draws in the password field: bullets, never the typed characters.
TEST_F(KeswinDlgTest, PasswordFieldShowsNoTypedCharacter) {
    EXPECT_FALSE(guitest::ShowsTypedText(*m_dlg->m_editPassword));
    EXPECT_TRUE(guitest::ShowsTypedText(*m_dlg->m_editAccount));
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
        EXPECT_EQ(m_dlg->RunsStarted(), 0);
    }
}

TEST_F(KeswinDlgTest, TrimmedCredentialsReachTheSiteAndTheRunIsShown) {
    sitesim::SiteSimulator site(OneIdleAccount());
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type(" \tdemo  ", "\tdemo123\r\n ");

    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(WaitForRunShown());

    EXPECT_EQ(m_dlg->RunsStarted(), 1);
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

// Why updates are off reaches a user who started the program from a menu (or on Windows, where a
// GUI program has no stderr): at the top of the pane, in whatever characters the path holds, until
// a run clears it.
TEST_F(KeswinDlgTest, StartNoteOpensThePaneUntilARunBegins) {
    const std::string note = "updates are off for this copy: this user cannot replace /opt/学习 程序/orlapen";
    m_dlg->ShowStartNote(note);
    m_dlg->ShowStartNote("");
    EXPECT_EQ(m_dlg->m_richLog->GetValue(), wxString::FromUTF8(note) + "\n");

    sitesim::SiteSimulator site(OneIdleAccount());
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type("demo", "demo123");
    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(WaitForRunShown());
    EXPECT_EQ(PaneLines(), TaskLog());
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

// ---- The dialog as the program shows it: modal, played by real input --------------------------

using Step = guitest::CModalScript<CKeswinDlg>::Step;

class KeswinDlgModalTest : public testing::Test {
protected:
    void SetUp() override {
        m_dlg = std::make_unique<CKeswinDlg>();
        m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(2));
        m_dlg->m_editAccount->ChangeValue("demo");
        m_dlg->m_editPassword->ChangeValue("demo123");
    }

    // Shows the dialog modally while `steps` play, the first once the dialog is up with the focus
    // in the account field; the last step must end the dialog. Returns ShowModal's result.
    int RunModal(std::vector<Step> steps) {
        steps.insert(steps.begin(), [](CKeswinDlg& dlg) {
            return guitest::XWindowOf(dlg) != 0 && wxWindow::FindFocus() == dlg.m_editAccount;
        });
        const std::size_t count = steps.size();
        guitest::CModalScript<CKeswinDlg> script([this] { return m_dlg.get(); }, std::move(steps));
        guitest::CWatchdog watchdog("the modal main dialog", std::chrono::seconds(60));
        const int result = m_dlg->ShowModal();
        // As ShowModal left things, before the destructor stops and joins a worker itself.
        m_nRunningAtReturn = m_dlg->m_task.m_bRunning.load();
        EXPECT_TRUE(script.Finished()) << "the dialog ended after step " << script.StepsDone() << " of " << count;
        return result;
    }

    std::vector<std::string> PaneLines() { return SplitLines(m_dlg->m_richLog->GetValue()); }

    // Steps: the end of the run started last, all of it in the pane.
    static bool RunShown(CKeswinDlg& dlg) {
        if (dlg.IsRunOpen() || dlg.m_task.m_bRunning != 0)
            return false;
        std::lock_guard<std::mutex> hold(dlg.m_task.m_csLog);
        return dlg.m_task.m_nLogShown == static_cast<std::int32_t>(dlg.m_task.m_log.size());
    }
    // The window manager's close request, the way the user's click on the close box sends it.
    static Step CloseBox() {
        return [](CKeswinDlg& dlg) {
            EXPECT_TRUE(guitest::ClickCloseBox(dlg));
            return true;
        };
    }

    std::unique_ptr<CKeswinDlg> m_dlg;
    std::int32_t m_nRunningAtReturn = -1;
};

// Enter wherever the focus is, or a click on Start, starts a run with what the fields hold.
TEST_F(KeswinDlgModalTest, EnterAnywhereOrAClickOnStartStartsARun) {
    sitesim::SiteSimulator site(OneIdleAccount());
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    wxTextCtrl* const account = m_dlg->m_editAccount;
    wxTextCtrl* const password = m_dlg->m_editPassword;
    wxTextCtrl* const log = m_dlg->m_richLog;
    const struct {
        const char* name;
        wxWindow* focus;
        const char* key; // null: a click on Start
    } ways[] = {
        {"Enter in the account field", account, "Return"},
        {"Enter in the log pane", log, "Return"},
        {"keypad Enter in the password field", password, "KP_Enter"},
        {"a click on Start", nullptr, nullptr},
    };
    std::vector<Step> steps;
    int runs = 0;
    for (const auto& way : ways) {
        steps.push_back([&way](CKeswinDlg&) {
            if (way.focus == nullptr)
                return true;
            way.focus->SetFocus();
            return wxWindow::FindFocus() == way.focus;
        });
        steps.push_back([&way](CKeswinDlg& dlg) {
            SCOPED_TRACE(way.name);
            dlg.m_task.m_strAccount.clear();
            if (way.key)
                EXPECT_TRUE(guitest::PressRealKey(dlg, way.key));
            else
                EXPECT_TRUE(guitest::ClickRealMouse(*dlg.FindWindow(CKeswinDlg::IDC_START)));
            return true;
        });
        // Start ran: the task was claimed with the account; then the run ends and shows.
        steps.push_back([](CKeswinDlg& dlg) { return dlg.m_task.m_strAccount == "demo"; });
        steps.push_back([this, &way, &runs](CKeswinDlg& dlg) {
            if (!RunShown(dlg))
                return false;
            EXPECT_FALSE(PaneLines().empty()) << way.name;
            EXPECT_FALSE(guitest::ShownMessageBox()) << way.name;
            ++runs;
            return true;
        });
    }
    steps.push_back(CloseBox());

    RunModal(std::move(steps));
    EXPECT_EQ(runs, 4);
}

// Escape never closes the main dialog, wherever the focus is: it stays open and modal, and
// nothing else happens.
TEST_F(KeswinDlgModalTest, EscapeLeavesTheDialogOpen) {
    std::vector<std::string> paneBefore;
    bool closing = false;
    std::vector<Step> steps;
    for (wxTextCtrl* focus : {m_dlg->m_editAccount, m_dlg->m_richLog}) {
        steps.push_back([focus](CKeswinDlg&) {
            focus->SetFocus();
            return wxWindow::FindFocus() == focus;
        });
        steps.push_back([&](CKeswinDlg& dlg) {
            dlg.m_richLog->ChangeValue("lines of the last run\n");
            paneBefore = PaneLines();
            EXPECT_TRUE(guitest::PressRealKey(dlg, "Escape"));
            return true;
        });
        steps.push_back(guitest::Settle<CKeswinDlg>());
        steps.push_back([&](CKeswinDlg& dlg) {
            EXPECT_TRUE(dlg.IsModal() && dlg.IsShownOnScreen());
            EXPECT_EQ(PaneLines(), paneBefore);
            EXPECT_FALSE(dlg.IsRunOpen());
            EXPECT_FALSE(guitest::ShownMessageBox());
            return true;
        });
    }
    steps.push_back([&](CKeswinDlg& dlg) {
        closing = true;
        return CloseBox()(dlg);
    });

    RunModal(std::move(steps));
    EXPECT_TRUE(closing) << "the dialog ended before the close request";
}

// Start during a run shows the real "提示" box, which Enter closes, and leaves the run and the
// pane alone; the window manager's close request then ends the dialog at once: the run is stopped
// and its worker joined before ShowModal returns, and the cookie file goes with the task.
TEST_F(KeswinDlgModalTest, StartDuringARunShowsThePromptAndClosingStopsTheRun) {
    CHangingSite site;
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    const std::string cookieFile = m_dlg->m_task.m_http.CookieFile();
    std::vector<std::string> paneOfTheRun;
    std::optional<guitest::CShownMessageBox> box;

    const int result = RunModal({
        [](CKeswinDlg& dlg) {
            EXPECT_TRUE(guitest::PressRealKey(dlg, "Return"));
            return true;
        },
        [&](CKeswinDlg& dlg) {
            if (!site.Holding() || !dlg.IsRunOpen() || PaneLines().empty())
                return false;
            EXPECT_TRUE(std::filesystem::exists(cookieFile)) << cookieFile;
            paneOfTheRun = PaneLines();
            // What Start would take for a new run, were it to start one.
            dlg.m_editAccount->ChangeValue("other");
            EXPECT_TRUE(guitest::PressRealKey(dlg, "Return"));
            return true;
        },
        [&](CKeswinDlg&) {
            box = guitest::ShownMessageBox();
            if (!box)
                return false;
            EXPECT_EQ(box->title, "提示");
            EXPECT_EQ(box->text, "任务正在执行，请稍候");
            EXPECT_TRUE(guitest::PressRealKeyTo(box->xWindow, "Return"));
            return true;
        },
        [](CKeswinDlg&) { return !guitest::ShownMessageBox(); },
        guitest::Settle<CKeswinDlg>(),
        [&](CKeswinDlg& dlg) {
            EXPECT_FALSE(guitest::ShownMessageBox()) << "the Enter that closed the box came back";
            EXPECT_TRUE(dlg.IsModal());
            EXPECT_TRUE(dlg.IsRunOpen());
            EXPECT_EQ(dlg.RunsStarted(), 1) << "the Start during the run started another";
            EXPECT_EQ(dlg.m_task.m_strAccount, "demo");
            EXPECT_EQ(PaneLines(), paneOfTheRun);
            EXPECT_TRUE(site.Holding());
            return true;
        },
        CloseBox(),
    });

    ASSERT_TRUE(box) << "no message box was shown";
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(m_nRunningAtReturn, 0) << "the worker was still running when ShowModal returned";
    // The request was still being held: closing did not wait for the run to end by itself.
    EXPECT_TRUE(site.Holding());
    m_dlg.reset();
    EXPECT_FALSE(std::filesystem::exists(cookieFile)) << cookieFile;
}

// The log pane is the record of the run: a user who clicks into it and types, deletes, cuts or
// pastes changes nothing there. It still takes the focus, so Enter there starts a run.
TEST_F(KeswinDlgModalTest, TypingIntoTheLogPaneChangesNothing) {
    const wxString lines = "[10:00:00] lines of the last run\n[10:00:01] second line\n";
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject("pasted"));
        wxTheClipboard->Close();
    }
    const struct {
        const char* name;
        const char* text; // typed with xdotool type; null: `keys` pressed
        const char* keys;
    } inputs[] = {
        {"letters typed", "typed here", nullptr},
        {"BackSpace and Delete", nullptr, "BackSpace BackSpace Delete Delete"},
        {"all selected, then a letter", nullptr, "ctrl+a x"},
        {"all selected, then cut", nullptr, "ctrl+a ctrl+x"},
        {"pasted", nullptr, "ctrl+v"},
        {"Space", nullptr, "space"},
    };
    std::vector<Step> steps = {
        [&](CKeswinDlg& dlg) {
            dlg.m_richLog->ChangeValue(lines);
            EXPECT_TRUE(guitest::ClickRealMouse(*dlg.m_richLog));
            return true;
        },
        [ticks = 0](CKeswinDlg& dlg) mutable {
            if (wxWindow::FindFocus() == dlg.m_richLog)
                return true;
            if (++ticks < 250) // 5 s
                return false;
            ADD_FAILURE() << "a click into the log pane did not give it the focus";
            return true;
        },
    };
    for (const auto& input : inputs) {
        steps.push_back([&](CKeswinDlg& dlg) {
            SCOPED_TRACE(input.name);
            dlg.m_richLog->ChangeValue(lines);
            EXPECT_TRUE(input.text ? guitest::TypeRealText(dlg, input.text)
                                   : guitest::PressRealKey(dlg, input.keys));
            return true;
        });
        steps.push_back(guitest::Settle<CKeswinDlg>());
        steps.push_back([&](CKeswinDlg& dlg) {
            SCOPED_TRACE(input.name);
            EXPECT_EQ(dlg.m_richLog->GetValue().ToStdString(), lines.ToStdString());
            EXPECT_EQ(wxWindow::FindFocus(), dlg.m_richLog) << "the focus left the pane";
            return true;
        });
    }
    steps.push_back(CloseBox());

    RunModal(std::move(steps));
}

// A user watching a run sees its newest line: once there are more lines than the pane can show,
// the pane keeps the last one on screen without being scrolled, while the run goes and at its end.
// A user who turned the wheel to read earlier lines is brought back to the end by the next line.
TEST_F(KeswinDlgModalTest, TheLogPaneFollowsTheRunsNewLines) {
    sitesim::Options options;
    options.accounts.push_back({"demo", "demo123", "Tester", {}});
    for (const char* id : {"C1", "C2", "C3"})
        options.accounts[0].courses.push_back({id, std::string("Course ") + id, 0, true});
    sitesim::SiteSimulator site(options);
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    // Slow enough that the lines go on arriving for a while after they fill the pane.
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(50));
    std::set<std::string> followedDuringTheRun; // the newest lines seen on screen while the run went
    std::optional<guitest::CShownEnd> atTheEnd, scrolledBack, afterTheLine;
    const std::string newLine = "one more line";

    // Polls `shown` until `wanted` holds of what the pane shows, for at most 5 s.
    auto await = [](std::optional<guitest::CShownEnd>& shown,
                    std::function<bool(const guitest::CShownEnd&)> wanted) {
        return [&shown, wanted, ticks = 0](CKeswinDlg& dlg) mutable {
            shown = guitest::ShownEnd(*dlg.m_richLog);
            return (shown && wanted(*shown)) || ++ticks >= 250;
        };
    };

    RunModal({
        [](CKeswinDlg& dlg) {
            EXPECT_TRUE(guitest::PressRealKey(dlg, "Return"));
            return true;
        },
        [](CKeswinDlg& dlg) { return dlg.IsRunOpen(); },
        // While lines still come, the newest lines one after another on screen in an overflowing
        // pane, looked at every tick until the run ends.
        [&](CKeswinDlg& dlg) {
            if (!dlg.IsRunOpen())
                return true;
            const std::optional<guitest::CShownEnd> shown = guitest::ShownEnd(*dlg.m_richLog);
            if (shown && shown->bTallerThanField && shown->bLastLineVisible && dlg.m_task.m_bRunning != 0)
                followedDuringTheRun.insert(shown->lastLine);
            return false;
        },
        [](CKeswinDlg& dlg) { return RunShown(dlg); },
        await(atTheEnd, [](const guitest::CShownEnd& end) { return end.bLastLineVisible; }),
        // No scroll still waiting for the pane's next layout (see LayOutAgain)...
        [](CKeswinDlg& dlg) {
            guitest::LayOutAgain(*dlg.m_richLog);
            return true;
        },
        guitest::Settle<CKeswinDlg>(),
        // ...when the user scrolls up to read the start of the run. The wheel may scroll smoothly:
        // the view is at rest once it stays put for 0.2 s.
        [](CKeswinDlg& dlg) {
            EXPECT_TRUE(guitest::TurnRealWheel(*dlg.m_richLog, -15));
            return true;
        },
        [&, ticks = 0, still = 0, top = -1](CKeswinDlg& dlg) mutable {
            scrolledBack = guitest::ShownEnd(*dlg.m_richLog);
            const int now = scrolledBack ? scrolledBack->top : -1;
            still = now == top ? still + 1 : 0;
            top = now;
            return still >= 10 || ++ticks >= 250;
        },
        // ...and a line comes the way the worker sends one.
        [&](CKeswinDlg& dlg) {
            std::thread([&dlg, &newLine] { dlg.m_task.AddLog(newLine); }).join();
            return true;
        },
        await(afterTheLine,
              [&](const guitest::CShownEnd& end) {
                  return testsupport::WithoutTimestamp(end.lastLine) == newLine && end.bLastLineVisible;
              }),
        CloseBox(),
    });

    // Lines come every few ticks, and the pane holds a dozen of the run's forty.
    EXPECT_GE(followedDuringTheRun.size(), 3u) << "the newest line was not kept on screen while the run went";
    ASSERT_TRUE(atTheEnd && scrolledBack && afterTheLine) << "the pane is not a multi-line field on screen";
    std::string lastOfTheRun;
    {
        std::lock_guard<std::mutex> hold(m_dlg->m_task.m_csLog);
        ASSERT_GE(m_dlg->m_task.m_log.size(), 2u);
        lastOfTheRun = m_dlg->m_task.m_log[m_dlg->m_task.m_log.size() - 2];
    }
    EXPECT_EQ(atTheEnd->lastLine, lastOfTheRun);
    EXPECT_TRUE(atTheEnd->bTallerThanField) << "the run's lines fit in the pane: nothing to follow";
    EXPECT_TRUE(atTheEnd->bLastLineVisible) << "the run's last line is out of sight";
    EXPECT_FALSE(scrolledBack->bLastLineVisible) << "the wheel did not scroll the pane";
    EXPECT_EQ(testsupport::WithoutTimestamp(afterTheLine->lastLine), newLine);
    EXPECT_TRUE(afterTheLine->bLastLineVisible) << "the new line came out of sight";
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
