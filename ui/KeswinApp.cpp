#include "ui/KeswinApp.h"

#include <curl/curl.h>

#include "ui/KeswinDlg.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRoad.h"

wxIMPLEMENT_APP_NO_MAIN(CKeswinApp);

std::vector<std::string> CKeswinApp::s_arguments;

void CKeswinApp::SetRawArguments(int argc, char** argv) {
    s_arguments.assign(argv, argv + argc);
}

bool CKeswinApp::OnInit() {
    // No wxWidgets command-line parsing: the one argument the program knows (the previous
    // program's file after an update) is read by InitInstance, and nothing else is an error.
    return true;
}

int CKeswinApp::OnRun() {
    InitInstance();
    return 0;
}

bool CKeswinApp::InitInstance() {
    // Once for the process, before any thread of ours or any request exists. (GTK may have
    // started threads of its own by now; none of them uses libcurl, whose global set-up is
    // thread-safe on this platform.) There is no matching clean-up: the process ends with
    // libcurl still set up.
    curl_global_init(CURL_GLOBAL_ALL);

    const std::string programPath = ProgramPath();
    // A packaged build (ORLAPEN_SELF_UPDATE off) leaves updates to the package manager.
    if (ORLAPEN_SELF_UPDATE && CheckForUpdate() != 0) {
        // The update road shows its own dialog and messages; the main dialog is not shown.
        RunUpdateRoad(programPath);
        return false;
    }

    // Normal road: a program started by an update removes the previous program file it was given.
    if (s_arguments.size() >= 2)
        DeleteHandedOverFile(programPath, s_arguments[1]);

    {
        // The dialog registers itself as the window that study workers post to, and unregisters
        // (after stopping and joining its worker) before it is destroyed at the end of this block.
        CKeswinDlg dlg;
        SetTopWindow(&dlg);
        dlg.ShowModal();
    }
    return false;
}

int main(int argc, char** argv) {
    CKeswinApp::SetRawArguments(argc, argv);
    return wxEntry(argc, argv);
}
