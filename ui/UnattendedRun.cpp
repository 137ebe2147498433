#include "ui/UnattendedRun.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include "engine/DailyRuns.h"
#include "engine/RunLog.h"
#include "engine/RunSummary.h"
#include "engine/StudyTask.h"
#include "platform/Keyring.h"
#include "platform/MainWindow.h"
#include "platform/Process.h"
#include "platform/RunLock.h"
#include "platform/UserDirs.h"
#include "platform/WipeText.h"
#include "ui/AppIcon.h"
#include "ui/GuiText.h"
#include "ui/RunTitle.h"
#include "ui/StopSignals.h"

namespace {

// The outcomes, as the command-line program numbers them.
constexpr int kDone = 0;
constexpr int kSignInFailed = 1;
constexpr int kUnfinished = 3;
constexpr int kAlreadyStudying = 5;

// How long the icon stays after a run that needs nobody, so that the notification it gives stays
// readable.
constexpr int kLingerMs = 8000;
// How often a failure's icon looks whether the user has seen the failure elsewhere.
constexpr int kLookMs = 1000;

#ifdef __WXMSW__
// Windows takes a notification away after a few seconds, and a daily run usually has nobody in
// front of it: a failure's icon stays, the reason as its tooltip, until the user has seen it.
constexpr bool kFailureIconStays = true;
#else
// Linux's notification services keep a failure's notification on screen themselves.
constexpr bool kFailureIconStays = false;
#endif

wxDEFINE_EVENT(EVT_UNATTENDED_LOG, wxThreadEvent);
wxDEFINE_EVENT(EVT_UNATTENDED_ENDED, wxThreadEvent);

// The hidden window of an unattended program: the toolkit's top window (a log-off or shutdown
// reaches a GUI program through its windows), the owner of the icon in the notification area and
// of the outcome's notification. Its close ends the loop; so does the end of the outcome's time
// on screen.
class CNoticeFrame : public wxFrame {
public:
    // What a failure's icon watches to know that the user has seen the failure, or that a newer
    // daily run of the account has taken over.
    struct Watch {
        std::string stateDir;
        std::string account;
        DailyRunStamp stamp;
    };

    CNoticeFrame(wxEventLoopBase& loop, Watch watch)
        : wxFrame(nullptr, wxID_ANY, "Orlapen"), m_loop(loop), m_watch(std::move(watch)) {
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            m_bClosed = true;
            OnClosing();
            m_loop.Exit();
        });
        m_linger.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_loop.Exit(); });
        m_look.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (SeenOrReplaced())
                m_loop.Exit();
        });
        m_icon.Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { OnIconClicked(); });
        m_icon.Bind(wxEVT_TASKBAR_BALLOON_CLICK, [this](wxTaskBarIconEvent&) { OnIconClicked(); });
    }
    ~CNoticeFrame() override { m_icon.RemoveIcon(); }

    bool Closed() const { return m_bClosed; }

    void ShowTip(const wxString& tip) { m_icon.SetIcon(AppIcon(), tip); }

    // The outcome: `tip` on the icon and `text` as a notification. A failure's icon stays where
    // failures stay (kFailureIconStays) until the user clicks it (which opens the main window),
    // opens the main window some other way, or a newer daily run of the account starts; any other
    // goes after kLingerMs. Run the loop afterwards: it ends when the icon may go.
    void Tell(const std::string& tip, const std::string& text, bool failed) {
        ShowTip(FromAnsi(tip));
        ShowNotice(text, failed);
        m_bStays = failed && kFailureIconStays;
        if (!m_bStays) {
            m_linger.StartOnce(kLingerMs);
            return;
        }
        m_ended = std::time(nullptr);
        m_openedAtEnd = LastWindowOpen(m_watch.stateDir);
        m_look.Start(kLookMs);
    }

protected:
    virtual void OnClosing() {}

private:
    void ShowNotice(const std::string& text, bool failed) {
        // Without a notification service the toolkit logs an error nobody is there to read.
        wxLogNull quiet;
#ifdef __WXMSW__
        // From our icon in the notification area: a balloon, or a toast on Windows 10.
        wxNotificationMessage::UseTaskBarIcon(&m_icon);
#endif
        m_notice = std::make_unique<wxNotificationMessage>("Orlapen", FromAnsi(text), this,
                                                           failed ? wxICON_WARNING : wxICON_INFORMATION);
        m_notice->Show(wxNotificationMessage::Timeout_Auto);
    }

    // The main window shows the failure from the record of the daily runs; once it is open, the
    // icon has done its work.
    void OnIconClicked() {
        if (!m_bStays)
            return;
        if (platform::SpawnProgram(platform::ExecutablePath(), {}) != -1)
            m_loop.Exit();
    }

    bool SeenOrReplaced() const {
        const std::optional<DailyRunStamp> newest = NewestDailyRun(m_watch.stateDir, m_watch.account);
        if (newest && *newest != m_watch.stamp)
            return true;
        // A window opened since the end has shown the failure; one opened before, in the same
        // second, has not.
        const std::time_t opened = LastWindowOpen(m_watch.stateDir);
        return opened != m_openedAtEnd && opened >= m_ended;
    }

    wxEventLoopBase& m_loop;
    const Watch m_watch;
    wxTaskBarIcon m_icon;
    wxTimer m_linger; // its own owner: its event goes to its own handler
    wxTimer m_look;
    std::unique_ptr<wxNotificationMessage> m_notice;
    bool m_bClosed = false;
    bool m_bStays = false;
    std::time_t m_ended = 0;
    std::time_t m_openedAtEnd = 0;
};

// The frame of a run: it also owns the run's worker, and its close stops the run and joins the
// worker in the handler: at the end of a Windows session the system ends the process as soon as
// the handler returns. Its loop ends when the run does; the outcome is told afterwards.
class CUnattendedFrame : public CNoticeFrame {
public:
    CUnattendedFrame(CStudyTask& task, wxEventLoopBase& loop, Watch watch)
        : CNoticeFrame(loop, std::move(watch)), m_task(task), m_loop(loop) {
        Bind(EVT_UNATTENDED_LOG, [this](wxThreadEvent&) {
            m_task.DrainLog([](const std::string&) {});
            if (!m_bEnded)
                ShowTip(RunTitle(m_task.Progress()) + " - " + FromAnsi(m_task.m_strAccount));
        });
        Bind(EVT_UNATTENDED_ENDED, [this](wxThreadEvent&) {
            m_bEnded = true;
            m_loop.Exit();
        });
        ShowTip(FromAnsi("Orlapen：正在学习 " + m_task.m_strAccount));
    }
    ~CUnattendedFrame() override { StopAndJoin(); }

    void Start() {
        m_worker = std::thread([this] {
            StudyThreadProc(&m_task);
            wxQueueEvent(this, new wxThreadEvent(EVT_UNATTENDED_ENDED));
        });
    }
    void StopAndJoin() {
        if (!m_worker.joinable())
            return;
        m_task.RequestStop();
        m_worker.join();
    }

private:
    void OnClosing() override {
        StopAndJoin();
        m_task.m_http.RemoveCookieFile();
    }

    CStudyTask& m_task;
    wxEventLoopBase& m_loop;
    bool m_bEnded = false;
    std::thread m_worker; // last: joined before the rest goes
};

// The worker's posts, as events to the frame.
class CFrameTarget : public platform::IMessageTarget {
public:
    explicit CFrameTarget(wxEvtHandler* frame) : m_pFrame(frame) {}
    void Post(unsigned msg, std::uintptr_t, std::intptr_t) override {
        if (msg == WM_STUDY_LOG)
            wxQueueEvent(m_pFrame, new wxThreadEvent(EVT_UNATTENDED_LOG));
    }

private:
    wxEvtHandler* m_pFrame;
};

// A failure with no run behind it (no password to sign in with): the notice alone.
void NoticeWithoutRun(const std::string& text, CNoticeFrame::Watch watch) {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    auto* frame = new CNoticeFrame(loop, std::move(watch));
    wxTheApp->SetTopWindow(frame);
    frame->Tell("Orlapen：" + text, text, true);
    loop.Run();
    delete frame;
}

} // namespace

int RunUnattended(const std::string& account, const std::string& siteUrl) {
    const std::string stateDir = platform::StateDir();
    CRunLog runLog(stateDir + "/logs");
    if (!stateDir.empty())
        runLog.DeleteOldLogs(std::time(nullptr));

    CDailyRecord record(stateDir.empty() ? std::string() : stateDir + "/logs");
    const std::time_t started = std::time(nullptr);
    // From now on this is the account's newest run: an earlier one's failure icon gives way to it.
    const CNoticeFrame::Watch watch{stateDir, account, {started, platform::OwnProcessId()}};
    NoteDailyRunStart(stateDir, account, watch.stamp);

    platform::KeyringReply stored = platform::LookupPassword(siteUrl, account);
    // A stored password the site refused is not sent again: a few refusals can lock the account.
    const bool refusedBefore =
        stored.status == platform::KeyringStatus::Done && StoredPasswordRefused(stateDir, siteUrl, account);
    if (stored.status != platform::KeyringStatus::Done || refusedBefore) {
        platform::WipeText(stored.password);
        const std::string why =
            refusedBefore ? "账号 " + account + "：网站曾拒绝保存的密码，为免账号被锁定，本次未登录；请在 Orlapen 窗口中重新输入密码并开始学习"
            : stored.status == platform::KeyringStatus::NotStored
                ? "账号 " + account + "：没有保存的密码，未登录；请在 Orlapen 窗口中勾选“记住密码”并登录一次"
                : "账号 " + account + "：无法取得保存的密码（" + stored.reason + "），未登录";
        runLog.RecordNoRun(account, why);
        record.Add(DailyRunNotStarted(account, refusedBefore ? DailyOutcome::Refused : DailyOutcome::NoPassword, started));
        NoticeWithoutRun(why, watch);
        return kSignInFailed;
    }
    // Held while the run studies, and let go before its outcome is told: a failure's icon may
    // stay for days, and the account's next run must not find it studying.
    std::optional<platform::CRunLock> lock(std::in_place, account);
    if (lock->GetState() == platform::CRunLock::State::Busy) {
        platform::WipeText(stored.password);
        runLog.RecordNoRun(account, "账号 " + account + " 正在另一个 Orlapen 程序中学习，本次未开始");
        record.Add(DailyRunNotStarted(account, DailyOutcome::Busy, started));
        return kAlreadyStudying;
    }

    CStudyTask task;
    task.m_strSiteUrl = siteUrl;
    if (!stateDir.empty())
        task.SetRunLog(&runLog);
    task.m_bRunning = 1;
    task.m_strAccount = account;
    task.m_strPassword = stored.password;
    platform::WipeText(stored.password);

    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    auto* frame = new CUnattendedFrame(task, loop, watch);
    wxTheApp->SetTopWindow(frame);
    CFrameTarget target(frame);
    platform::SetMainWindow(&target);
    frame->Start();
    loop.Run(); // until the run ends, or the session's end closes the frame
    frame->StopAndJoin();
    platform::SetMainWindow(nullptr);

    platform::WipeText(task.m_strPassword);
    task.m_http.RemoveCookieFile();
    if (task.LastRunRefused())
        MarkStoredPasswordRefused(stateDir, siteUrl, account);
    else if (task.LastRunSignedIn())
        ClearStoredPasswordRefused(stateDir, siteUrl, account);
    // Recorded before the outcome is told: a click on a failure's icon opens the window, which
    // shows the failure from this record.
    record.Add(DailyRunOfTask(task, StopSignalReceived() != 0, started));
    lock.reset();

    int status = task.LastRunComplete() ? kDone : kUnfinished;
    if (const int stop = StopSignalReceived())
        status = 128 + stop;
    else if (!task.LastRunSignedIn())
        status = kSignInFailed;
    // A stopped run tells nothing more: the session is ending, or someone stopped it on purpose.
    if (!frame->Closed() && !StopSignalReceived()) {
        std::string summary;
        {
            std::lock_guard<std::mutex> hold(task.m_csLog);
            summary = RunSummary(task.m_log);
        }
        frame->Tell("Orlapen：" + summary, "账号 " + account + "：" + summary, status != kDone);
        loop.Run();
    }
    // Now, while the task it refers to is still there: no idle pass is left to destroy it.
    delete frame;
    return status;
}
