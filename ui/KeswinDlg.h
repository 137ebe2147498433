// CKeswinDlg: the program's main window. The user types the account and password of the training
// site, presses Start (or Enter anywhere in the dialog) and watches the run's log in the pane.
//
// Threads and lifetime:
// - Everything here runs on the UI thread, except CLogTarget::Post, which the study worker calls
//   through platform::PostToMainWindow; it only queues EVT_STUDY_LOG to the dialog and returns.
// - The dialog owns the one study task (m_task) and the worker thread that runs it (m_worker). It
//   joins a finished worker before it starts the next one; on close it asks the task to stop and
//   joins the worker, so the task (and its cookie file) is destroyed only after the worker is gone.
// - The constructor registers the dialog as the main window; the destructor unregisters it before
//   anything else, so no post from the worker can reach a dialog that is going away.
//
// Engine text is code page 936; it is converted to and from wxString only where it meets a widget.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/icon.h>

#include "engine/StudyTask.h"

class wxTextCtrl;
class wxStaticText;
class wxButton;

// The dialog's form of WM_STUDY_LOG: queued by the worker, handled on the UI thread.
wxDECLARE_EVENT(EVT_STUDY_LOG, wxThreadEvent);

class CKeswinDlg : public wxDialog {
public:
    // Dialog template and control identifiers.
    enum {
        IDD_MAIN = 102,
        IDC_ACCOUNT = 1000,
        IDC_PASSWORD = 1001,
        IDC_START = 1003,
        IDC_VERSION = 1005,
        IDC_LOG = 1006,
    };

    CKeswinDlg();
    ~CKeswinDlg() override;

    // Moves the field texts (as code page 936) into m_strInputAccount and m_strInputPassword.
    bool TransferDataFromWindow() override;

    // Start button, and Enter pressed anywhere in the dialog.
    void OnBnClickedStart();
    // WM_STUDY_LOG: moves the lines not yet shown into the pane, then scrolls to its end.
    void OnStudyLog();

    wxIcon m_hIcon;
    CStudyTask m_task;
    std::string m_strInputAccount;
    std::string m_strInputPassword;
    wxTextCtrl* m_editAccount = nullptr;
    wxTextCtrl* m_editPassword = nullptr;
    wxTextCtrl* m_richLog = nullptr;

private:
    class CLogTarget;

    // Builds template 102: every control at its place in dialog units, in tab order.
    void CreateControls();

    void OnStartButton(wxCommandEvent&) { OnBnClickedStart(); }
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    // Asks a running task to stop and waits for the worker thread, if there is one.
    void StopAndJoinWorker();

    std::thread m_worker;
    std::unique_ptr<CLogTarget> m_target;
};
