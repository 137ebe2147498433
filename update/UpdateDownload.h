// The update dialog's download, as a small state machine without any toolkit code.
//
// CUpdateDownload fetches the files of a release (by default the one program file,
// baseUrl + UpdateProgramPath(), update/VendorPaths.h) one after the other into their target paths
// on a worker thread (UpdateThreadProc) and reports progress and the outcome to a CUpdateHandler,
// which the update dialog implements. The bar runs once over all of them, each file an equal share.
//
//   downloading --(every transfer ended whole: HTTP 200, every announced byte, file closed)--> complete
//   downloading --(anything else in any of them: error, other status, short, unannounced size,
//                  stall, or the thread could not start)--> failed (every file of it is deleted)
//
// Threads and lifetime (the handler must outlive the download):
// - Start, ProcessNotifications, End and the destructor: the UI thread only.
// - The download thread and the progress callback (UpdateProgressProc) never call the handler's
//   On... methods. They store the latest percent and state under a lock and call
//   OnUpdateWakeup, which must do nothing but arrange for ProcessNotifications to run on the UI
//   thread (wxEvtHandler::CallAfter). Wake-ups may merge; each ProcessNotifications delivers
//   whatever changed since the last one.
// - End (called when the dialog ends, and by the destructor) detaches the download from the
//   progress callback under the lock, so the callback aborts the transfer at its next call, then
//   joins the thread. After End no wake-up arrives. A file that did not arrive whole is deleted
//   by the download thread before it ends, so after End the target exists only when complete.
// - One download at a time per process: the progress callback has no user pointer and finds the
//   running download through g_pUpdaterDlg.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Release.h"
#include "web/HttpClient.h"

enum class UpdateState { downloading, complete, failed };

class CUpdateHandler {
public:
    virtual ~CUpdateHandler() = default;
    // Download thread: schedule CUpdateDownload::ProcessNotifications on the UI thread, no more.
    virtual void OnUpdateWakeup() = 0;
    // UI thread, from ProcessNotifications: the bar's new position, 0 to 99.
    virtual void OnUpdateProgress(int nPercent) = 0;
    // UI thread, from ProcessNotifications: complete or failed, once.
    virtual void OnUpdateStateChanged(UpdateState state) = 0;
};

// One file of a release: where it is below the vendor's address, and where it is downloaded to.
struct ReleaseFile {
    std::string strUrlPath;
    std::string strTarget;
};

class CUpdateDownload {
public:
    CUpdateDownload(CUpdateHandler& handler, std::vector<ReleaseFile> files,
                    std::string strBaseUrl = VENDOR_HOME_URL);
    // The program file alone.
    CUpdateDownload(CUpdateHandler& handler, std::string strTargetPath,
                    std::string strBaseUrl = VENDOR_HOME_URL);
    ~CUpdateDownload();
    CUpdateDownload(const CUpdateDownload&) = delete;
    CUpdateDownload& operator=(const CUpdateDownload&) = delete;

    // Starts the download thread. False when it could not start (or another download is running):
    // the state is then failed and no file is written.
    bool Start();
    // Delivers what changed since the last call to the handler.
    void ProcessNotifications();
    // Aborts a running transfer and joins the thread. Idempotent.
    void End();

    // As last delivered to the handler.
    UpdateState State() const { return m_deliveredState; }
    int Percent() const { return m_nDeliveredPercent; }
    // The outcome of the last transfer (the one that failed, if any); meaningful once the state is
    // no longer downloading.
    DownloadOutcome Outcome() const;

private:
    friend unsigned UpdateThreadProc(void* pParam);
    friend int UpdateProgressProc(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);

    void Publish(int nPercent, UpdateState state);
    void Finish(const DownloadOutcome& outcome);

    CUpdateHandler& m_handler;
    const std::vector<ReleaseFile> m_files;
    const std::string m_strBaseUrl;
    std::thread m_thread;
    // Download thread only (the progress callback runs on it): the file being fetched.
    std::size_t m_nCurrentFile = 0;

    // Guarded by m_csNotify; written by the download thread, read by the UI thread.
    mutable std::mutex m_csNotify;
    int m_nPercent = 0;
    UpdateState m_state = UpdateState::downloading;
    DownloadOutcome m_outcome;
    bool m_bWakeupPending = false;

    // UI thread only.
    int m_nDeliveredPercent = 0;
    UpdateState m_deliveredState = UpdateState::downloading;
};

// The download of the update dialog that is open now; null before it starts and after it ended.
// Set and cleared by CUpdateDownload under its lock; read only by UpdateProgressProc.
extern CUpdateDownload* g_pUpdaterDlg;

// The download thread's entry; pParam is the CUpdateDownload. Returns Download's result.
unsigned UpdateThreadProc(void* pParam);

// Download's progress callback (user pointer unused): the percent of the whole release, cut toward
// zero, the current file counting dlnow / dltotal of its share, while its size is announced and
// dlnow < dltotal; nonzero (abort) once the dialog that started the download has ended.
int UpdateProgressProc(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);
