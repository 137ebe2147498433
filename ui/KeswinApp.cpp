#include "ui/KeswinApp.h"

#include <ctime>

#include "engine/RunLog.h"
#include "platform/Arguments.h"
#include "platform/Memory.h"
#include "platform/UserDirs.h"
#include "ui/KeswinDlg.h"
#include "ui/StopSignals.h"
#include "ui/UpdateRoad.h"
#include "update/SelfReplace.h"
#include "update/StartRoad.h"
#include "web/HttpClient.h"

wxIMPLEMENT_APP_NO_MAIN(CKeswinApp);

std::vector<std::string> CKeswinApp::s_arguments;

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
    // Ended by a signal: the status a shell expects of a program that the signal stopped.
    const int signal = StopSignalReceived();
    return signal != 0 ? 128 + signal : 0;
}

int CKeswinApp::OnExit() {
    // A stop request after this point has no application left to close.
    RemoveStopSignals();
    return wxApp::OnExit();
}

std::future<StartRoad> CKeswinApp::s_roadChoice;

void CKeswinApp::BeginRoadChoice(const std::string& programPath) {
    // Once for the process, before any thread or any request exists (main calls this first).
    // There is no matching clean-up: the process ends with libcurl still set up.
    CHttpClient::SetUpForProcess();
    // The vendor is asked while the toolkit starts, so a silent vendor costs the manifest's time
    // limit and no more before the first window.
    s_roadChoice = std::async(std::launch::async, [programPath] { return ChooseStartRoad(programPath); });
}

bool CKeswinApp::InitInstance() {
    const std::string programPath = ProgramPath();
    if (!s_roadChoice.valid())
        BeginRoadChoice(programPath);
    const StartRoad road = s_roadChoice.get();
    if (road.bUpdate) {
        // The update road shows its own dialog and messages; the main dialog is not shown.
        RunUpdateRoad(programPath, road.strTag);
        return false;
    }

    // Normal road: a program started by an update removes the previous program file it was given.
    if (s_arguments.size() >= 2)
        DeleteHandedOverFile(programPath, s_arguments[1]);

    {
        // Every run is also written to the user's run logs; the log outlives the dialog, which
        // joins its worker before it goes. No home directory, no logs.
        const std::string stateDir = platform::StateDir();
        CRunLog runLog(stateDir + "/logs");
        if (!stateDir.empty())
            runLog.DeleteOldLogs(std::time(nullptr));
        // The dialog registers itself as the window that study workers post to, and unregisters
        // (after stopping and joining its worker) before it is destroyed at the end of this block.
        CKeswinDlg dlg;
        dlg.ShowStartNote(road.strNote);
        if (!stateDir.empty())
            dlg.m_task.SetRunLog(&runLog);
        SetTopWindow(&dlg);
        dlg.ShowModal();
    }
    return false;
}

int main(int argc, char** argv) {
    platform::ReturnLargeBlocksToTheSystem();
    CKeswinApp::SetArguments(platform::ProgramArguments(argc, argv));
    CKeswinApp::BeginRoadChoice(ProgramPath());
    return wxEntry(argc, argv);
}
