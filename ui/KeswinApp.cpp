#include "ui/KeswinApp.h"

#include <ctime>
#include <optional>

#include "engine/RunLog.h"
#include "engine/SiteSettings.h"
#include "platform/CodePage.h"
#include "platform/Arguments.h"
#include "platform/Memory.h"
#include "platform/UserDirs.h"
#include "ui/KeswinDlg.h"
#include "ui/StopSignals.h"
#include "ui/UnattendedRun.h"
#include "update/SelfReplace.h"
#include "web/HttpClient.h"

wxIMPLEMENT_APP_NO_MAIN(CKeswinApp);

std::vector<std::string> CKeswinApp::s_arguments;

namespace {

// `--unattended ACCOUNT`: a daily run (ui/UnattendedRun.h); the account, or none.
std::optional<std::string> UnattendedAccount(const std::vector<std::string>& arguments) {
    if (arguments.size() == 3 && arguments[1] == "--unattended")
        return platform::Utf8ToCp936(arguments[2]);
    return std::nullopt;
}

int g_nUnattendedStatus = 0;

} // namespace

void CKeswinApp::SetArguments(std::vector<std::string> arguments) {
    s_arguments = std::move(arguments);
}

bool CKeswinApp::OnInit() {
    // No wxWidgets command-line parsing: the one argument the program knows (the previous
    // program's file after an update) is read by InitInstance, and nothing else is an error.
    InstallStopSignals(*this);
    return true;
}

int CKeswinApp::OnRun() {
    InitInstance();
    if (UnattendedAccount(s_arguments))
        return g_nUnattendedStatus;
    // Ended by a signal: the status a shell expects of a program that the signal stopped.
    const int signal = StopSignalReceived();
    return signal != 0 ? 128 + signal : 0;
}

int CKeswinApp::OnExit() {
    // A stop request after this point has no application left to close.
    RemoveStopSignals();
    return wxApp::OnExit();
}

std::unique_ptr<CUpdateOffer> CKeswinApp::s_offer;

void CKeswinApp::BeginUpdateCheck(const std::string& programPath) {
    // Once for the process, before any thread or any request exists (main calls this first).
    // There is no matching clean-up: the process ends with libcurl still set up.
    CHttpClient::SetUpForProcess();
    // A program started by an update names the previous program's file as its first argument.
    s_offer = std::make_unique<CUpdateOffer>(programPath, s_arguments.size() >= 2 ? s_arguments[1] : std::string());
    s_offer->Start();
}

bool CKeswinApp::InitInstance() {
    if (const auto account = UnattendedAccount(s_arguments)) {
        // Nobody is there to be offered an update: the next start of the window offers it.
        g_nUnattendedStatus = RunUnattended(*account, TRAINING_SITE_URL);
        return false;
    }
    if (!s_offer)
        BeginUpdateCheck(ProgramPath());
    {
        // Every run is also written to the user's run logs; the log outlives the dialog, which
        // joins its worker before it goes. No home directory, no logs.
        const std::string stateDir = platform::StateDir();
        CRunLog runLog(stateDir + "/logs");
        if (!stateDir.empty())
            runLog.DeleteOldLogs(std::time(nullptr));
        // The dialog registers itself as the window that study workers post to, and unregisters
        // (after stopping and joining its worker, and leaving the offer) before it is destroyed
        // at the end of this block.
        CKeswinDlg dlg;
        if (!stateDir.empty())
            dlg.m_task.SetRunLog(&runLog);
        dlg.WatchUpdates(s_offer.get());
        SetTopWindow(&dlg);
        dlg.ShowModal();
    }
    // A check still waiting for the vendor is abandoned, not waited for.
    s_offer.reset();
    return false;
}

int main(int argc, char** argv) {
    platform::ReturnLargeBlocksToTheSystem();
    CKeswinApp::SetArguments(platform::ProgramArguments(argc, argv));
    if (UnattendedAccount(platform::ProgramArguments(argc, argv)))
        CHttpClient::SetUpForProcess();
    else
        CKeswinApp::BeginUpdateCheck(ProgramPath());
    return wxEntry(argc, argv);
}
