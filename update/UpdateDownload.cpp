/*
 * Downloads a release's files in turn on a worker thread and relays progress to the UI thread. The
 * worker side stores percent and state through Publish and asks for a wake-up;
 * ProcessNotifications then compares them with what was last delivered and calls the handler.
 * g_pUpdaterDlg links the progress callback to its download: Start claims it, End clears it, and a
 * callback that finds it null aborts the transfer.
 */
#include "update/UpdateDownload.h"

#include <cstdio>
#include <system_error>

#include "platform/Files.h"
#include "update/VendorPaths.h"

CUpdateDownload* g_pUpdaterDlg = nullptr;

namespace {
// Guards g_pUpdaterDlg. Taken before a download's own m_csNotify, never the other way round.
std::mutex g_csUpdaterDlg;
} // namespace

CUpdateDownload::CUpdateDownload(CUpdateHandler& handler, std::vector<ReleaseFile> files, std::string strBaseUrl)
    : m_handler(handler), m_files(std::move(files)), m_strBaseUrl(std::move(strBaseUrl)) {}

CUpdateDownload::CUpdateDownload(CUpdateHandler& handler, std::string strTargetPath, std::string strBaseUrl)
    : CUpdateDownload(handler, std::vector<ReleaseFile>{{UpdateProgramPath(), std::move(strTargetPath)}},
                      std::move(strBaseUrl)) {}

CUpdateDownload::~CUpdateDownload() {
    End();
}

bool CUpdateDownload::Start() {
    bool bStarted = false;
    {
        std::lock_guard<std::mutex> lock(g_csUpdaterDlg);
        // Finish does not release g_pUpdaterDlg, so even a download that is over keeps others from
        // starting until its End.
        if (g_pUpdaterDlg == nullptr && !m_thread.joinable()) {
            g_pUpdaterDlg = this;
            try {
                m_thread = std::thread(UpdateThreadProc, this);
                bStarted = true;
            } catch (const std::system_error& e) {
                std::fprintf(stderr, "orlapen: the update download cannot start: %s\n", e.what());
                g_pUpdaterDlg = nullptr;
            }
        }
    }
    if (!bStarted) {
        {
            std::lock_guard<std::mutex> lock(m_csNotify);
            m_state = UpdateState::failed;
        }
        // No thread was started here to send a wake-up, so the handler is told of the failure
        // directly, before Start returns.
        ProcessNotifications();
    }
    return bStarted;
}

void CUpdateDownload::ProcessNotifications() {
    int nPercent;
    UpdateState state;
    {
        std::lock_guard<std::mutex> lock(m_csNotify);
        nPercent = m_nPercent;
        state = m_state;
        // Cleared under the same lock as the copy, so a change made after this point asks for a
        // new wake-up and is not lost.
        m_bWakeupPending = false;
    }
    // The handler is called with m_csNotify released, so it may call Outcome(), which takes that
    // lock.
    if (nPercent != m_nDeliveredPercent) {
        m_nDeliveredPercent = nPercent;
        m_handler.OnUpdateProgress(nPercent);
    }
    if (state != m_deliveredState) {
        m_deliveredState = state;
        m_handler.OnUpdateStateChanged(state);
    }
}

void CUpdateDownload::End() {
    {
        std::lock_guard<std::mutex> lock(g_csUpdaterDlg);
        if (g_pUpdaterDlg == this)
            g_pUpdaterDlg = nullptr;
    }
    // Joined only after the lock is released: the worker takes g_csUpdaterDlg in the progress
    // callback and in Finish, so joining while holding it would deadlock.
    if (m_thread.joinable())
        m_thread.join();
}

DownloadOutcome CUpdateDownload::Outcome() const {
    std::lock_guard<std::mutex> lock(m_csNotify);
    return m_outcome;
}

void CUpdateDownload::Publish(int nPercent, UpdateState state) {
    // Called with g_csUpdaterDlg held and this download still attached.
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_csNotify);
        if (nPercent == m_nPercent && state == m_state)
            return;
        m_nPercent = nPercent;
        m_state = state;
        bWake = !m_bWakeupPending;
        m_bWakeupPending = true;
    }
    // g_csUpdaterDlg is still held here, so a handler that called End from its wake-up would block
    // on that lock.
    if (bWake)
        m_handler.OnUpdateWakeup();
}

void CUpdateDownload::Finish(const DownloadOutcome& outcome) {
    const bool bWhole = outcome.Complete();
    if (!bWhole) {
        std::fprintf(stderr,
                     "orlapen: update download failed (curl code %d, HTTP status %ld, %.0f of %.0f bytes)\n",
                     outcome.curlCode, outcome.httpStatus, outcome.receivedBytes, outcome.expectedBytes);
        // A release arrives whole or not at all: the files before the failed one go too.
        for (const ReleaseFile& file : m_files)
            platform::RemoveFile(file.strTarget);
    }
    std::lock_guard<std::mutex> lock(g_csUpdaterDlg);
    {
        // The outcome is stored before the state is published, so a handler that learns of the end
        // can read Outcome() at once.
        std::lock_guard<std::mutex> notifyLock(m_csNotify);
        m_outcome = outcome;
    }
    const UpdateState state = bWhole ? UpdateState::complete : UpdateState::failed;
    if (g_pUpdaterDlg == this) {
        Publish(m_nPercent, state);
    } else {
        // End has already detached this download, so the state is recorded without a wake-up.
        std::lock_guard<std::mutex> notifyLock(m_csNotify);
        m_state = state;
    }
}

unsigned UpdateThreadProc(void* pParam) {
    auto* pDownload = static_cast<CUpdateDownload*>(pParam);
    DownloadOutcome outcome;
    int nResult = 0;
    try {
        for (std::size_t i = 0; i < pDownload->m_files.size(); ++i) {
            pDownload->m_nCurrentFile = i;
            const ReleaseFile& file = pDownload->m_files[i];
            outcome = DownloadOutcome{};
            nResult = CHttpClient::Download(pDownload->m_strBaseUrl + file.strUrlPath, file.strTarget,
                                            UpdateProgressProc, &outcome);
            if (!outcome.Complete())
                break;
        }
    } catch (...) {
        outcome = DownloadOutcome{};
    }
    pDownload->Finish(outcome);
    return static_cast<unsigned>(nResult);
}

int UpdateProgressProc(void* /*clientp*/, double dltotal, double dlnow, double /*ultotal*/,
                       double /*ulnow*/) {
    std::lock_guard<std::mutex> lock(g_csUpdaterDlg);
    CUpdateDownload* pDownload = g_pUpdaterDlg;
    if (pDownload == nullptr)
        return 1; // the dialog has ended: abort the transfer
    if (dltotal > -0.1 && dltotal < 0.1)
        return 0; // size not announced yet
    // For the second of two files at 50 of 200 bytes, done is 1.25 and 1.25 / 2 * 100 = 62.5 is
    // cut to 62. A call with dlnow equal to dltotal publishes nothing; the end is reported by
    // Finish once the transfer's outcome is known.
    if (dlnow < dltotal) {
        const double files = static_cast<double>(pDownload->m_files.size());
        const double done = static_cast<double>(pDownload->m_nCurrentFile) + dlnow / dltotal;
        pDownload->Publish(static_cast<int>(done / files * 100.0), UpdateState::downloading);
    }
    return 0;
}
