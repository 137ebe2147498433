// CUpdaterDlg: the modal update dialog. It downloads the files of the new release (m_files) on a
// worker thread (CUpdateDownload) and shows the progress; OK appears once they all arrived
// whole ("更新完成，点击确定启动软件。") or when the update cannot be done ("自动更新失败，请到 "
// + address + " 下载最新版本软件", the files deleted).
//
// UI thread only. The download thread never touches a widget: it wakes the dialog through
// CallAfter and the dialog reads the latest state. The dialog keeps the keyboard focus itself
// while OK is hidden, so keys always reach it: Enter acts as OK whenever OK is visible, wherever
// the focus is, and does nothing while it is hidden; Escape and the close box end the dialog with
// wxID_CANCEL at any time. Whichever way the dialog ends, the transfer is aborted and the thread
// joined before ShowModal returns.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>

#include "update/UpdateDownload.h"

class wxButton;
class wxGauge;
class wxStaticText;

class CUpdaterDlg : public wxDialog, private CUpdateHandler {
public:
    static constexpr int IDC_PROGRESS = 1015;

    // `strBaseUrl` is the vendor's address the file comes from (tests use a local server).
    explicit CUpdaterDlg(wxWindow* pParent = nullptr, std::string strBaseUrl = VENDOR_HOME_URL);
    ~CUpdaterDlg() override;

    void EndModal(int nRetCode) override;

    // Set before ShowModal, not changed afterwards.
    std::vector<ReleaseFile> m_files;

    // For tests: the status text as shown, in code page 936, and whether OK is visible.
    std::string StatusText() const;
    bool IsOkShown() const;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

    void OnUpdateWakeup() override;
    void OnUpdateProgress(int nPercent) override;
    void OnUpdateStateChanged(UpdateState state) override;
    void ShowOk(const std::string& strStatus);

    const std::string m_strBaseUrl;
    std::unique_ptr<CUpdateDownload> m_pDownload;
    wxGauge* m_pProgress = nullptr;
    wxStaticText* m_pStatus = nullptr;
    wxButton* m_pOk = nullptr;
};

// Runs the dialog for `files`, modal to `parent` (may be null); true when it ended with OK.
bool RunUpdaterDialog(wxWindow* parent, const std::vector<ReleaseFile>& files, const std::string& baseUrl);
