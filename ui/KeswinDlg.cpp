#include "ui/KeswinDlg.h"

#include <system_error>

#include <wx/textctrl.h>

#include "platform/MainWindow.h"
#include "ui/AppIcon.h"
#include "ui/GuiText.h"
#include "ui/MessageBox.h"
#include "web/TextRoutines.h"

wxDEFINE_EVENT(EVT_STUDY_LOG, wxThreadEvent);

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

CKeswinDlg::CKeswinDlg()
    : wxDialog(nullptr, IDD_MAIN, "Orlapen", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT),
      m_hIcon(AppIcon()) {
    CreateControls();
    SetIcon(m_hIcon);
    // Esc never closes this dialog; the char hook swallows it as well.
    SetEscapeId(wxID_NONE);
    Centre();

    Bind(wxEVT_CHAR_HOOK, &CKeswinDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CKeswinDlg::OnClose, this);
    Bind(wxEVT_BUTTON, &CKeswinDlg::OnStartButton, this, IDC_START);
    Bind(EVT_STUDY_LOG, [this](wxThreadEvent&) { OnStudyLog(); });

    m_editAccount->SetFocus();

    m_target = std::make_unique<CLogTarget>(this);
    platform::SetMainWindow(m_target.get());
}

CKeswinDlg::~CKeswinDlg() {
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

    m_richLog->Clear();

    TransferDataFromWindow();
    // The fields keep what the user typed; only the copies are trimmed.
    const std::string account(TrimWhiteSpace(m_strInputAccount));
    const std::string password(TrimWhiteSpace(m_strInputPassword));

    if (account.empty()) {
        ShowMessageBox(this, "请填写账号", PROMPT_CAPTION);
        m_editAccount->SetFocus();
        return;
    }
    if (password.empty()) {
        ShowMessageBox(this, "请填写密码", PROMPT_CAPTION);
        m_editPassword->SetFocus();
        return;
    }

    // The previous run has ended (m_bRunning is 0): its thread is finishing or gone.
    if (m_worker.joinable())
        m_worker.join();

    m_task.m_bRunning = 1;
    m_task.m_strAccount = account;
    m_task.m_strPassword = password;
    try {
        m_worker = std::thread(StudyThreadProc, &m_task);
    } catch (const std::system_error&) {
        m_task.m_bRunning = 0;
    }
}

void CKeswinDlg::OnStudyLog() {
    // The lines are gathered under the task's lock and put into the pane after it is released:
    // one append per drain, however many lines arrived.
    wxString added;
    m_task.DrainLog([&added](const std::string& line) {
        added += FromAnsi(line);
        added += '\n';
    });
    if (!added.empty())
        m_richLog->AppendText(added);
    m_richLog->ShowPosition(m_richLog->GetLastPosition());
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
    StopAndJoinWorker();
    // wxDialog's own handling ends the modal loop (or hides a modeless dialog).
    event.Skip();
}

void CKeswinDlg::StopAndJoinWorker() {
    if (!m_worker.joinable())
        return;
    m_task.RequestStop();
    m_worker.join();
}
