#include "ui/KeswinDlg.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "engine/DailyRuns.h"
#include "engine/LastAccount.h"
#include "engine/RunLog.h"
#include "platform/MainWindow.h"
#include "platform/Process.h"
#include "platform/UserDirs.h"
#include "platform/WipeText.h"
#include "ui/AppIcon.h"
#include "ui/GuiText.h"
#include "ui/MessageBox.h"
#include "engine/RunSummary.h"
#include "ui/RunTitle.h"
#include "ui/StopSignals.h"
#include "ui/UpdateRoad.h"
#include "web/TextRoutines.h"

wxDEFINE_EVENT(EVT_STUDY_LOG, wxThreadEvent);
wxDEFINE_EVENT(EVT_STUDY_ENDED, wxThreadEvent);
wxDEFINE_EVENT(EVT_KEYRING_REPLY, wxThreadEvent);

// The dialog as the worker sees it. Post runs on the posting thread: it queues an event and
// returns, never touching a widget. The dialog outlives every call, because it unregisters
// (which waits for a post in flight) before it is destroyed.
class CKeswinDlg::CLogTarget : public platform::IMessageTarget {
public:
    explicit CLogTarget(CKeswinDlg* dlg) : m_pDlg(dlg) {}

    void Post(unsigned msg, std::uintptr_t, std::intptr_t) override {
        if (msg == WM_STUDY_LOG)
            wxQueueEvent(m_pDlg, new wxThreadEvent(EVT_STUDY_LOG));
    }

private:
    CKeswinDlg* m_pDlg;
};

namespace {

const char PROMPT_CAPTION[] = "提示";

} // namespace

CKeswinDlg::CKeswinDlg(const std::string& siteUrl)
    : wxDialog(nullptr, IDD_MAIN, "Orlapen", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT),
      m_hIcon(AppIcon()),
      m_keyring([this](CKeyringQueue::Reply reply) {
          auto* event = new wxThreadEvent(EVT_KEYRING_REPLY);
          event->SetPayload(std::move(reply));
          wxQueueEvent(this, event);
      }) {
    m_task.m_strSiteUrl = siteUrl;
    CreateControls();
    m_daily = std::make_unique<CDailyRunBox>(CDailyRunBox::Controls{
        this, m_editAccount, m_checkDaily, m_editDailyTime, &m_changes,
        [this](const std::string& line) { ShowDailyNote(line); }});
    SetIcon(m_hIcon);
    // Esc never closes this dialog; the char hook swallows it as well.
    SetEscapeId(wxID_NONE);
    Centre();

    Bind(wxEVT_CHAR_HOOK, &CKeswinDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CKeswinDlg::OnClose, this);
    Bind(wxEVT_BUTTON, &CKeswinDlg::OnStartButton, this, IDC_START);
    Bind(EVT_STUDY_LOG, [this](wxThreadEvent&) { OnStudyLog(); });
    Bind(EVT_STUDY_ENDED, [this](wxThreadEvent& event) {
        if (event.GetInt() != m_nRun || !m_bRunOpen)
            return;
        EndRun(true);
        TellOfferBusy(false);
    });
    Bind(EVT_KEYRING_REPLY,
         [this](wxThreadEvent& event) { OnKeyringReply(event.GetPayload<CKeyringQueue::Reply>()); });
    Bind(wxEVT_CHECKBOX, &CKeswinDlg::OnRememberClicked, this, IDC_REMEMBER);
    Bind(wxEVT_CHECKBOX, &CKeswinDlg::OnDailyClicked, this, IDC_DAILY);
    Bind(EVT_SCHEDULE_REPLY,
         [this](wxThreadEvent& event) { m_daily->OnReply(event.GetPayload<CScheduleQueue::Reply>()); });
    m_editAccount->Bind(wxEVT_KILL_FOCUS, &CKeswinDlg::OnAccountFocusLost, this);
    // What the user types into the password field is no longer the stored password. (ChangeValue,
    // which the dialog's own fills use, sends no event: these are the user's.)
    m_editPassword->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        m_strFilledFor.clear();
        m_changes.Note(m_editPassword);
    });
    m_editDailyTime->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_changes.Note(m_editDailyTime); });

    // The account that last signed in, so that only the password is left to type.
    m_daily->Open();
    const std::string remembered = LoadLastAccount(platform::ConfigDir());
    if (!remembered.empty()) {
        m_editAccount->ChangeValue(FromAnsi(remembered));
        m_editPassword->SetFocus();
        LookUpAccountPassword();
    } else {
        m_editAccount->SetFocus();
    }

    ShowDailyRunsSinceLastOpen();

    m_target = std::make_unique<CLogTarget>(this);
    platform::SetMainWindow(m_target.get());
}

void CKeswinDlg::ShowDailyRunsSinceLastOpen() {
    const std::string stateDir = platform::StateDir();
    if (stateDir.empty())
        return;
    const std::time_t now = std::time(nullptr);
    // Never opened before: what the run logs still hold.
    const std::time_t since = std::max(LastWindowOpen(stateDir), now - std::time_t{CRunLog::KEEP_DAYS} * 24 * 60 * 60);
    NoteWindowOpen(stateDir, now);
    for (const std::string& line : DailyRunLines(CDailyRecord(stateDir + "/logs").Since(since)))
        ShowDailyNote(line);
}

CKeswinDlg::~CKeswinDlg() {
    WatchUpdates(nullptr);
    platform::SetMainWindow(nullptr);
    StopAndJoinWorker();
}

bool CKeswinDlg::TransferDataFromWindow() {
    m_strInputAccount = ToAnsi(m_editAccount->GetValue());
    m_strInputPassword = ToAnsi(m_editPassword->GetValue());
    return true;
}

void CKeswinDlg::OnBnClickedStart() {
    if (m_task.m_bRunning == 1) {
        ShowMessageBox(this, "任务正在执行，请稍候", PROMPT_CAPTION);
        return;
    }

    // The previous run has ended (m_bRunning is 0): its worker is finishing or gone. Its end is
    // handled now if its event has not come yet, so that nothing of it is taken for the next run.
    if (m_worker.joinable())
        m_worker.join();
    EndRun(true);

    m_richLog->Clear();

    TransferDataFromWindow();
    // The fields keep what the user typed; only the copies are trimmed.
    const std::string account(TrimWhiteSpace(m_strInputAccount));
    const std::string password(TrimWhiteSpace(m_strInputPassword));

    if (account.empty()) {
        ShowMessageBox(this, "请填写账号", PROMPT_CAPTION);
        m_editAccount->SetFocus();
        TellOfferBusy(false);
        return;
    }
    if (password.empty()) {
        ShowMessageBox(this, "请填写密码", PROMPT_CAPTION);
        m_editPassword->SetFocus();
        TellOfferBusy(false);
        return;
    }
    const CDailyRunBox::StartTime daily = m_daily->TimeForStart();
    if (!daily.error.empty()) {
        ShowMessageBox(this, daily.error, PROMPT_CAPTION);
        m_editDailyTime->SetFocus();
        TellOfferBusy(false);
        return;
    }
    // A scheduled run, or another window, may be studying this account already.
    auto lock = std::make_unique<platform::CRunLock>(account);
    if (lock->GetState() == platform::CRunLock::State::Busy) {
        ShowMessageBox(this, "账号 " + account + " 正在另一个 Orlapen 程序中学习，请稍候", PROMPT_CAPTION);
        TellOfferBusy(false);
        return;
    }

    // The keyring hears of the password only once the site has taken it (OnStudyLog).
    m_strRunSite = m_task.m_strSiteUrl;
    platform::WipeText(m_strToRemember);
    if (m_checkRemember->IsChecked())
        m_strToRemember = password;
    else if (m_bRememberWasChecked)
        m_keyring.Forget(m_strRunSite, account);

    m_task.m_bRunning = 1;
    m_task.m_strAccount = account;
    m_task.m_strPassword = password;
    const int run = m_nRun + 1;
    try {
        m_worker = std::thread([this, run] {
            StudyThreadProc(&m_task);
            auto* ended = new wxThreadEvent(EVT_STUDY_ENDED);
            ended->SetInt(run);
            wxQueueEvent(this, ended);
        });
    } catch (const std::system_error&) {
        m_task.m_bRunning = 0;
        TellOfferBusy(false);
        return;
    }
    TellOfferBusy(true);
    m_runLock = std::move(lock);
    m_daily->RunStarted(daily.time);
    m_nRun = run;
    m_bRunOpen = true;
    m_bRunLinesArrived = false;
    m_bAccountSaved = false;
}

void CKeswinDlg::ShowStartNote(const std::string& note) {
    if (!note.empty())
        m_richLog->AppendText(wxString::FromUTF8(note) + '\n');
}

void CKeswinDlg::WatchUpdates(CUpdateOffer* offer) {
    if (m_pOffer != nullptr)
        m_pOffer->Watch(nullptr);
    m_pOffer = offer;
    if (m_pOffer != nullptr) {
        m_pOffer->SetBusy(m_bRunOpen);
        m_pOffer->Watch(this);
    }
}

void CKeswinDlg::OnOfferWakeup() {
    // The offer's check thread: queue the drain, touch nothing. An event still queued when the
    // dialog goes is deleted with it.
    CallAfter([this] {
        if (m_pOffer != nullptr)
            m_pOffer->ProcessNotifications();
    });
}

void CKeswinDlg::OnOfferReady() {
    if (!IsShown())
        return;
    if (RunUpdateRoad(this, *m_pOffer) == UpdateRoadOutcome::swapped) {
        // The new program runs and shows its own window; nothing of this one is left to ask about.
        Close(true);
    }
}

void CKeswinDlg::TellOfferBusy(bool bBusy) {
    if (m_pOffer != nullptr)
        m_pOffer->SetBusy(bBusy);
}

void CKeswinDlg::OnStudyLog() {
    // The lines are gathered under the task's lock and put into the pane after it is released:
    // one append per drain, however many lines arrived.
    wxString added;
    const std::size_t count = m_task.DrainLog([&added](const std::string& line) {
        added += FromAnsi(line);
        added += '\n';
    });
    if (!added.empty())
        m_richLog->AppendText(added);
    m_richLog->ShowPosition(m_richLog->GetLastPosition());

    if (!m_bRunOpen)
        return;
    // The previous run's lines were all drained when this run started, so any line now is this
    // run's, and the task has reset its sign-in and progress, which it does before its first line.
    // Until then they may still be the previous run's.
    m_bRunLinesArrived = m_bRunLinesArrived || count > 0;
    if (!m_bRunLinesArrived)
        return;
    if (!m_bAccountSaved && m_task.LastRunSignedIn()) {
        // Written once per run; a file that cannot be written only means nothing is remembered.
        SaveLastAccount(platform::ConfigDir(), m_task.m_strAccount);
        m_bAccountSaved = true;
        // The stored password was the one the site took: the daily runs may send it again. (A new
        // one clears that once it is stored.)
        if (m_strFilledFor == m_task.m_strAccount)
            ClearStoredPasswordRefused(platform::StateDir(), m_strRunSite, m_task.m_strAccount);
        if (!m_strToRemember.empty())
            m_keyring.Store(m_strRunSite, m_task.m_strAccount, m_strToRemember);
        platform::WipeText(m_strToRemember);
        m_daily->SignedIn(m_task.m_strAccount);
    }
    const wxString title = RunTitle(m_task.Progress());
    if (title != GetTitle())
        SetTitle(title);
}

void CKeswinDlg::EndRun(bool mayNotify) {
    if (!m_bRunOpen)
        return;
    OnStudyLog();
    m_bRunOpen = false;
    m_runLock.reset();
    // Not signed in: nothing to remember, nor to schedule.
    platform::WipeText(m_strToRemember);
    m_daily->RunEnded();
    SetTitle(IdleTitle());
    if (!mayNotify || IsActive())
        return;
    std::string summary;
    {
        std::lock_guard<std::mutex> hold(m_task.m_csLog);
        summary = RunSummary(m_task.m_log);
    }
    m_notice.Show(this, summary);
}

void CKeswinDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        OnBnClickedStart();
        return;
    case WXK_ESCAPE:
        return;
    default:
        event.Skip();
    }
}

void CKeswinDlg::OnClose(wxCloseEvent& event) {
    // Nothing is offered to a window that is going.
    WatchUpdates(nullptr);
    StopAndJoinWorker();
    // Now rather than when the dialog is destroyed: at the end of a Windows session the system
    // ends the process as soon as the close is handled.
    m_task.m_http.RemoveCookieFile();
    // The user who closes the window knows the run has ended; a stop signal (a logout, kill) came
    // from elsewhere, and the run it ends is reported like one that ended by itself.
    EndRun(StopSignalReceived() != 0);
    // wxDialog's own handling ends the modal loop (or hides a modeless dialog).
    event.Skip();
}

void CKeswinDlg::StopAndJoinWorker() {
    if (!m_worker.joinable())
        return;
    m_task.RequestStop();
    m_worker.join();
}

void CKeswinDlg::LookUpAccountPassword() {
    const std::string account(TrimWhiteSpace(ToAnsi(m_editAccount->GetValue())));
    if (account == m_strLookedUp)
        return;
    m_strLookedUp = account;
    // A stored password of the account that was in the field does not belong to this one.
    if (!m_strFilledFor.empty() && m_strFilledFor != account) {
        m_editPassword->ChangeValue(wxEmptyString);
        m_checkRemember->SetValue(false);
        m_strFilledFor.clear();
    }
    if (!account.empty())
        m_keyring.Lookup(m_task.m_strSiteUrl, account, m_changes.Count());
    // Nor does its daily run.
    m_daily->LookUp(account);
}

void CKeswinDlg::OnAccountFocusLost(wxFocusEvent& event) {
    LookUpAccountPassword();
    event.Skip();
}

void CKeswinDlg::OnRememberClicked(wxCommandEvent&) {
    m_changes.Note(m_checkRemember);
    if (!m_checkRemember->IsChecked()) {
        // A daily run could not sign in without the stored password.
        m_daily->Uncheck();
        return;
    }
    m_bRememberWasChecked = true;
    // Whether the keyring answers at all, so that a user who cannot be served hears it now rather
    // than after the run has signed in; a password it holds for the account fills an empty field.
    m_keyring.Lookup(m_task.m_strSiteUrl, std::string(TrimWhiteSpace(ToAnsi(m_editAccount->GetValue()))),
                     m_changes.Count());
}

void CKeswinDlg::OnKeyringReply(const CKeyringQueue::Reply& reply) {
    const platform::KeyringReply& answer = reply.answer;
    if (answer.status == platform::KeyringStatus::Unavailable) {
        // Silent when nothing is to be remembered: a lookup at start, a forget.
        if (reply.call == CKeyringQueue::Call::Store ||
            (reply.call == CKeyringQueue::Call::Lookup && m_checkRemember->IsChecked()))
            RefuseRemembering(answer.reason);
        return;
    }
    if (reply.call == CKeyringQueue::Call::Store && answer.status == platform::KeyringStatus::Done)
        ClearStoredPasswordRefused(platform::StateDir(), reply.site, reply.account);
    if (reply.call != CKeyringQueue::Call::Lookup || answer.status != platform::KeyringStatus::Done)
        return;
    // Only for the account still in the field, and never over what the user has typed, or over a
    // box the user has set since the question.
    const std::string account(TrimWhiteSpace(ToAnsi(m_editAccount->GetValue())));
    if (account != reply.account || !m_editPassword->IsEmpty() || !m_changes.UntouchedSince(m_editPassword, reply.asked))
        return;
    m_editPassword->ChangeValue(FromAnsi(answer.password));
    m_strFilledFor = account;
    if (m_changes.UntouchedSince(m_checkRemember, reply.asked)) {
        m_checkRemember->SetValue(true);
        m_bRememberWasChecked = true;
    }
}

void CKeswinDlg::OnDailyClicked(wxCommandEvent& event) {
    m_changes.Note(m_checkDaily);
    if (m_checkDaily->IsChecked() && !m_checkRemember->IsChecked()) {
        m_checkRemember->SetValue(true);
        OnRememberClicked(event);
    }
    m_daily->OnClicked();
}

void CKeswinDlg::ShowDailyNote(const std::string& line) {
    // Stamped like the run's lines, among which it may fall.
    m_richLog->AppendText(FromAnsi(StampLogLine(line)) + '\n');
}

void CKeswinDlg::RefuseRemembering(const std::string& reason) {
    m_checkRemember->SetValue(false);
    // No stored password, no daily run that could sign in.
    m_daily->Uncheck();
    if (m_bRememberShown)
        return;
    // Set first: the box's own event loop may deliver the next refusal.
    m_bRememberShown = true;
    ShowMessageBox(this, "无法记住密码：" + (reason.empty() ? std::string("系统密钥环没有应答") : reason),
                   PROMPT_CAPTION);
}
