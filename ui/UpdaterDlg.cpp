#include "ui/UpdaterDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "ui/GuiText.h"

CUpdaterDlg::CUpdaterDlg(wxWindow* pParent, std::string strBaseUrl)
    : wxDialog(pParent, wxID_ANY, FromAnsi("自动更新"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_strBaseUrl(std::move(strBaseUrl)) {
    // Template 103, in dialog units.
    SetClientSize(ConvertDialogToPixels(wxSize(277, 96)));
    m_pProgress = new wxGauge(this, IDC_PROGRESS, 100, ConvertDialogToPixels(wxPoint(7, 70)),
                              ConvertDialogToPixels(wxSize(263, 14)), wxGA_HORIZONTAL);
    m_pStatus = new wxStaticText(this, wxID_ANY, FromAnsi("检测到新版本。正在更新，请稍候…"),
                                 ConvertDialogToPixels(wxPoint(30, 22)),
                                 ConvertDialogToPixels(wxSize(228, 8)), wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    m_pOk = new wxButton(this, wxID_OK, FromAnsi("确 定"), ConvertDialogToPixels(wxPoint(116, 36)),
                         ConvertDialogToPixels(wxSize(58, 24)));
    Centre();
    // The gauge and the text take no focus and OK is hidden while the download runs: without a
    // focus of its own the dialog would get no key press at all (GTK hands keys to the focused
    // widget only), and Escape could not end it. The dialog's own client area takes the focus.
    SetCanFocus(true);

    Bind(wxEVT_INIT_DIALOG, &CUpdaterDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CUpdaterDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CUpdaterDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CUpdaterDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CUpdaterDlg::OnCharHook, this);
}

CUpdaterDlg::~CUpdaterDlg() {
    // While this object is still whole: after End no wake-up can reach it.
    if (m_pDownload)
        m_pDownload->End();
}

void CUpdaterDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    if (m_pDownload)
        return;
    m_pDownload =
        std::make_unique<CUpdateDownload>(static_cast<CUpdateHandler&>(*this), m_files, m_strBaseUrl);
    // A download that cannot start reports the failed state at once, which shows OK.
    if (m_pDownload->Start())
        m_pOk->Hide();
    SetFocus();
}

void CUpdaterDlg::EndModal(int nRetCode) {
    if (m_pDownload)
        m_pDownload->End();
    wxDialog::EndModal(nRetCode);
}

void CUpdaterDlg::OnOK(wxCommandEvent&) {
    // Enter can still send OK while the button is hidden; only a visible OK ends the dialog.
    if (m_pOk->IsShown() && IsModal())
        EndModal(wxID_OK);
}

void CUpdaterDlg::OnCancel(wxCommandEvent&) {
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void CUpdaterDlg::OnClose(wxCloseEvent& event) {
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        event.Skip();
}

void CUpdaterDlg::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        // wxDialog would turn Escape into a click on OK when there is no Cancel button.
        if (IsModal())
            EndModal(wxID_CANCEL);
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        // Enter acts as OK whenever OK is visible, wherever the focus is; never while it is hidden.
        if (m_pOk->IsShown() && IsModal())
            EndModal(wxID_OK);
        return;
    }
    event.Skip();
}

void CUpdaterDlg::OnUpdateWakeup() {
    // Download thread: queue the drain, touch nothing.
    CallAfter([this] {
        if (m_pDownload)
            m_pDownload->ProcessNotifications();
    });
}

void CUpdaterDlg::OnUpdateProgress(int nPercent) {
    m_pProgress->SetValue(nPercent);
}

void CUpdaterDlg::OnUpdateStateChanged(UpdateState state) {
    if (state == UpdateState::complete)
        ShowOk("更新完成，点击确定启动软件。");
    else if (state == UpdateState::failed)
        ShowOk("自动更新失败，请到 " + m_strBaseUrl + " 下载最新版本软件");
}

void CUpdaterDlg::ShowOk(const std::string& strStatus) {
    m_pStatus->SetLabel(FromAnsi(strStatus));
    m_pOk->Show();
    Refresh();
    Update();
}

std::string CUpdaterDlg::StatusText() const {
    return ToAnsi(m_pStatus->GetLabel());
}

bool CUpdaterDlg::IsOkShown() const {
    return m_pOk->IsShown();
}

bool RunUpdaterDialog(wxWindow* parent, const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
    CUpdaterDlg dlg(parent, baseUrl);
    dlg.m_files = files;
    return dlg.ShowModal() == wxID_OK;
}
