// CKeswinDlg: the program's main window. The user types the account and password of the training
// site, presses Start (or Enter anywhere in the dialog) and watches the run's log in the pane.
//
// Threads and lifetime:
// - Everything here runs on the UI thread, except CLogTarget::Post, which the study worker calls
//   through platform::PostToMainWindow; it only queues EVT_STUDY_LOG to the dialog and returns.
// - The dialog owns the one study task (m_task) and the worker thread that runs it (m_worker). It
//   joins a finished worker before it starts the next one; on close it asks the task to stop and
//   joins the worker, so the task (and its cookie file) is destroyed only after the worker is gone.
// - The worker queues EVT_STUDY_ENDED, tagged with its run's number, once the run has returned.
//   The dialog ends its side of a run once, at the first of: that event, the next Start, or a
//   close (which joins the worker first); an event for a run already ended is ignored.
//
// Around a run: the account field starts with the account that last signed in (and the focus in
// the password field); an account is remembered once its run has signed in. During a run the
// title shows where it is. A run that ends while the window is not the active one, other than by
// the user closing it, ends with a desktop notification of its summary.
// - The constructor registers the dialog as the main window; the destructor unregisters it before
//   anything else, so no post from the worker can reach a dialog that is going away.
// - Updates (WatchUpdates): the window watches the program's update offer (update/UpdateOffer.h),
//   whose check runs on a thread of its own. Its notes go to the pane; a newer release named while
//   the window is idle opens the update dialog over it, modal to it; one named during a run waits
//   (a pane line says so) and is offered once the run has ended and its summary is shown. When the
//   road has swapped in the new program, the window closes and the process ends without asking.
// - Keyring calls run on the keyring queue's thread (ui/KeyringQueue.h), never on the UI thread:
//   each may take up to KEYRING_TIMEOUT. Their replies come back as EVT_KEYRING_REPLY.
//
// Remembered password (opt-in, the "记住密码" box, unchecked by default), kept in the desktop's
// keyring under the training site's address and the account, never in a file of ours:
// - A lookup is made for the remembered account at start, and for the account field's value when
//   the focus leaves that field with a value not looked up yet. A password found fills the password
//   field (only while it is empty, so nothing the user typed is replaced) and checks the box. A
//   password filled in this way is cleared again, with the box, when the account is changed.
// - Start with the box checked: the password is stored once the run has signed in, when the
//   account is remembered, so a refused password is never stored. Start with the box unchecked,
//   after it was checked in this program run: the account's stored password is deleted.
// - When the keyring does not answer while remembering is wanted (a store, or a check of the box),
//   the box is unchecked and, the first time in the dialog's life (one program run), a "提示" box
//   says why in one line. Everything else goes on as without the keyring.
// The password goes to no log line, title or file.
//
// What the daily runs did since the window was last open is in the pane as it opens, the
// failures that need the user (a refused or missing stored password) first, with what to do. A
// sign-in the site takes with the stored password, or a new password stored, lets the daily runs
// send it again.
//
// Daily unattended runs: the "每天自动学习" box and its time under "记住密码" (ui/DailyRunBox.h).
//
// Answers never undo the user: a keyring or scheduler reply fills in only the controls the user
// has not changed since the question was asked (ui/UserChanges.h).
//
// One run of an account at a time across processes (platform/RunLock.h): Start refuses an account
// that is studying in another process with a "提示" box; the lock is held until the run has ended.
//
// Engine text is code page 936; it is converted to and from wxString only where it meets a widget.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/icon.h>

#include "engine/SiteSettings.h"
#include "engine/StudyTask.h"
#include "platform/RunLock.h"
#include "ui/DailyRunBox.h"
#include "ui/KeyringQueue.h"
#include "ui/UserChanges.h"
#include "ui/RunNotice.h"
#include "update/UpdateOffer.h"

class wxCheckBox;
class wxTextCtrl;
class wxStaticText;
class wxButton;

// The dialog's form of WM_STUDY_LOG: queued by the worker, handled on the UI thread.
wxDECLARE_EVENT(EVT_STUDY_LOG, wxThreadEvent);
// Queued by the worker when its run has returned; GetInt() is the run's number.
wxDECLARE_EVENT(EVT_STUDY_ENDED, wxThreadEvent);
// Queued by the keyring queue's thread; the payload is a CKeyringQueue::Reply.
wxDECLARE_EVENT(EVT_KEYRING_REPLY, wxThreadEvent);

class CKeswinDlg : public wxDialog, private COfferHandler {
public:
    // Dialog template and control identifiers.
    enum {
        IDD_MAIN = 102,
        IDC_ACCOUNT = 1000,
        IDC_PASSWORD = 1001,
        IDC_REMEMBER = 1002,
        IDC_START = 1003,
        IDC_VERSION = 1005,
        IDC_LOG = 1006,
        IDC_DAILY = 1007,
        IDC_DAILY_TIME = 1008,
    };

    // `siteUrl`: the training site the runs study and the keyring files passwords under (the
    // built-in one; tests give a loopback site).
    explicit CKeswinDlg(const std::string& siteUrl = TRAINING_SITE_URL);
    ~CKeswinDlg() override;

    // Moves the field texts (as code page 936) into m_strInputAccount and m_strInputPassword.
    bool TransferDataFromWindow() override;

    // Start button, and Enter pressed anywhere in the dialog.
    void OnBnClickedStart();
    // Puts a line of what start-up has to say (UTF-8; update/StartRoad.h) into the log pane, where
    // it stays until a run clears the pane.
    void ShowStartNote(const std::string& note);
    // Watches `offer` (null: stops watching); it must outlive the watch. Before ShowModal.
    void WatchUpdates(CUpdateOffer* offer);
    // WM_STUDY_LOG: moves the lines not yet shown into the pane, then scrolls to its end. During
    // a run it also brings the title up to date and remembers an account that has signed in.
    void OnStudyLog();
    // Whether a run has been started whose end the dialog has not handled yet.
    bool IsRunOpen() const { return m_bRunOpen; }
    // How many runs the dialog has started: the number of the latest. A Start that shows a prompt
    // instead does not count.
    int RunsStarted() const { return m_nRun; }

    wxIcon m_hIcon;
    CStudyTask m_task;
    std::string m_strInputAccount;
    std::string m_strInputPassword;
    wxTextCtrl* m_editAccount = nullptr;
    wxTextCtrl* m_editPassword = nullptr;
    wxCheckBox* m_checkRemember = nullptr;
    wxCheckBox* m_checkDaily = nullptr;
    wxTextCtrl* m_editDailyTime = nullptr;
    wxTextCtrl* m_richLog = nullptr;

private:
    class CLogTarget;

    // Builds template 102: every control at its place in dialog units, in tab order.
    void CreateControls();
    // What the daily runs did since the window was last open, in the pane (engine/DailyRuns.h).
    void ShowDailyRunsSinceLastOpen();

    void OnStartButton(wxCommandEvent&) { OnBnClickedStart(); }
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    // Asks a running task to stop and waits for the worker thread, if there is one.
    void StopAndJoinWorker();
    // The dialog's side of the end of the open run, once the worker's run has returned: the last
    // lines, the remembered account, the idle title and, with `mayNotify` while the window is not
    // the active one, the notification. Does nothing when no run is open.
    void EndRun(bool mayNotify);

    // COfferHandler.
    void OnOfferWakeup() override;
    void OnOfferNote(const std::string& line) override { ShowStartNote(line); }
    void OnOfferReady() override;
    // Tells the offer whether a run is going.
    void TellOfferBusy(bool bBusy);

    // Asks the keyring for the password of the account in the field, unless it was the last asked.
    void LookUpAccountPassword();
    void OnAccountFocusLost(wxFocusEvent& event);
    void OnRememberClicked(wxCommandEvent& event);
    void OnKeyringReply(const CKeyringQueue::Reply& reply);
    // Remembering cannot be done: unchecks the box, and says why the first time.
    void RefuseRemembering(const std::string& reason);

    void OnDailyClicked(wxCommandEvent& event);
    // A stamped line in the pane (code page 936): about the daily runs, among the run's lines.
    void ShowDailyNote(const std::string& line);

    std::thread m_worker;
    std::unique_ptr<CLogTarget> m_target;
    int m_nRun = 0;                  // number of the latest run started
    bool m_bRunOpen = false;         // that run's end has not been handled yet
    bool m_bRunLinesArrived = false; // the pane has shown lines of that run
    bool m_bAccountSaved = false;    // that run's account has been remembered
    CRunNotice m_notice;

    CUpdateOffer* m_pOffer = nullptr; // watched, not owned

    CUserChanges m_changes;
    std::string m_strLookedUp;          // the account last asked for by LookUpAccountPassword
    std::string m_strFilledFor;         // the account whose stored password fills the field, if any
    bool m_bRememberWasChecked = false; // the box has been checked in this dialog's life
    std::string m_strRunSite;           // the open run's site, for the keyring
    std::string m_strToRemember;        // the open run's password, until it is handed to the store
    bool m_bRememberShown = false;      // the "提示" box about the keyring has been shown
    std::unique_ptr<platform::CRunLock> m_runLock; // the open run's account, held until it ends
    std::unique_ptr<CDailyRunBox> m_daily;        // made with the controls
    // Last, so that it is destroyed (its thread joined) first, while the rest is still whole.
    CKeyringQueue m_keyring;
};
