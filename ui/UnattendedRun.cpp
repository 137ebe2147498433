#include "ui/UnattendedRun.h"

#include <atomic>
#include <ctime>
#include <memory>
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

// How long the icon stays after the run, so that the notification it gives stays readable.
constexpr int kLingerMs = 8000;

wxDEFINE_EVENT(EVT_UNATTENDED_LOG, wxThreadEvent);
wxDEFINE_EVENT(EVT_UNATTENDED_ENDED, wxThreadEvent);

// The hidden window that stands for the run: the toolkit's top window (a log-off or shutdown
// reaches a GUI program through its windows), the owner of the icon and of the run's worker, and
// what the stop requests close. Its close stops the run and joins the worker in the handler: at
// the end of a Windows session the system ends the process as soon as the handler returns.
class CUnattendedFrame : public wxFrame {
public:
    CUnattendedFrame(CStudyTask& task, wxEventLoopBase& loop)
        : wxFrame(nullptr, wxID_ANY, "Orlapen"), m_task(task), m_loop(loop) {
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            m_bClosed = true;
            StopAndJoin();
            m_task.m_http.RemoveCookieFile();
            m_loop.Exit();
        });
        Bind(EVT_UNATTENDED_LOG, [this](wxThreadEvent&) {
            m_task.DrainLog([](const std::string&) {});
            if (m_icon.IsIconInstalled() && !m_bEnded)
                m_icon.SetIcon(AppIcon(), RunTitle(m_task.Progress()) + " - " + FromAnsi(m_task.m_strAccount));
        });
        Bind(EVT_UNATTENDED_ENDED, [this](wxThreadEvent&) { OnRunEnded(); });
        m_linger.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_loop.Exit(); });
        m_icon.SetIcon(AppIcon(), FromAnsi("Orlapen：正在学习 " + m_task.m_strAccount));
    }
    ~CUnattendedFrame() override {
        StopAndJoin();
        m_icon.RemoveIcon();
    }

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
    void OnRunEnded() {
        m_bEnded = true;
        if (m_bClosed)
            return;
        StopAndJoin();
        std::string summary;
        {
            std::lock_guard<std::mutex> hold(m_task.m_csLog);
            summary = RunSummary(m_task.m_log);
        }
        m_icon.SetIcon(AppIcon(), FromAnsi("Orlapen：" + summary));
        ShowNotice(summary);
        m_linger.StartOnce(kLingerMs);
    }

    void ShowNotice(const std::string& summary) {
        // Without a notification service the toolkit logs an error nobody is there to read.
        wxLogNull quiet;
#ifdef __WXMSW__
        // From our icon in the notification area: a balloon, or a toast on Windows 10.
        wxNotificationMessage::UseTaskBarIcon(&m_icon);
#endif
        m_notice = std::make_unique<wxNotificationMessage>("Orlapen", FromAnsi("账号 " + m_task.m_strAccount + "：" + summary),
                                                           this, wxICON_INFORMATION);
        m_notice->Show(wxNotificationMessage::Timeout_Auto);
    }

    CStudyTask& m_task;
    wxEventLoopBase& m_loop;
    wxTaskBarIcon m_icon;
    wxTimer m_linger; // its own owner: its event goes to its own handler
    std::unique_ptr<wxNotificationMessage> m_notice;
    bool m_bClosed = false;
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

// A notice with no run behind it (no password): the icon is there only as long as it is read.
void NoticeWithoutRun(const std::string& text) {
    wxLogNull quiet;
    wxTaskBarIcon icon;
    icon.SetIcon(AppIcon(), "Orlapen");
#ifdef __WXMSW__
    wxNotificationMessage::UseTaskBarIcon(&icon);
#endif
    wxNotificationMessage notice("Orlapen", FromAnsi(text), nullptr, wxICON_WARNING);
    notice.Show(wxNotificationMessage::Timeout_Auto);
    wxGUIEventLoop loop;
    wxTimer linger;
    linger.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    linger.StartOnce(kLingerMs);
    loop.Run();
    icon.RemoveIcon();
}

} // namespace

int RunUnattended(const std::string& account, const std::string& siteUrl) {
    const std::string stateDir = platform::StateDir();
    CRunLog runLog(stateDir + "/logs");
    if (!stateDir.empty())
        runLog.DeleteOldLogs(std::time(nullptr));

    CDailyRecord record(stateDir + "/logs");
    const std::time_t started = std::time(nullptr);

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
        NoticeWithoutRun(why);
        return kSignInFailed;
    }
    const platform::CRunLock lock(account);
    if (lock.GetState() == platform::CRunLock::State::Busy) {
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
    {
        auto* frame = new CUnattendedFrame(task, loop);
        wxTheApp->SetTopWindow(frame);
        CFrameTarget target(frame);
        platform::SetMainWindow(&target);
        frame->Start();
        loop.Run();
        frame->StopAndJoin();
        platform::SetMainWindow(nullptr);
        // Now, while the task it refers to is still there: no idle pass is left to destroy it.
        delete frame;
    }
    platform::WipeText(task.m_strPassword);
    task.m_http.RemoveCookieFile();
    if (task.LastRunRefused())
        MarkStoredPasswordRefused(stateDir, siteUrl, account);
    else if (task.LastRunSignedIn())
        ClearStoredPasswordRefused(stateDir, siteUrl, account);
    record.Add(DailyRunOfTask(task, StopSignalReceived() != 0, started));
    if (const int stop = StopSignalReceived())
        return 128 + stop;
    if (!task.LastRunSignedIn())
        return kSignInFailed;
    return task.LastRunComplete() ? kDone : kUnfinished;
}
