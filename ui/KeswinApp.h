// CKeswinApp: the application object. Its InitInstance is the whole life of the process: libcurl
// set up once, the update check started on a thread of its own (update/UpdateOffer.h), and the main
// dialog shown at once; the dialog watches the check and takes the update road when a newer release
// is offered (ui/KeswinDlg.h).
//
// UI thread, but for the update check's own thread. wxWidgets calls OnInit and then OnRun;
// InitInstance runs from OnRun, without a main loop of its own (each dialog runs its own modal
// loop), so the process ends with a normal exit status when it returns. It never waits for the
// vendor: an unanswered check is abandoned when the dialog has ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "update/UpdateOffer.h"

class CKeswinApp : public wxApp {
public:
    // The program's arguments as platform::ProgramArguments gives them: byte for byte on Linux
    // (file names are bytes there; wxWidgets would pass them through a locale conversion), UTF-8
    // from the wide command line on Windows.
    static void SetArguments(std::vector<std::string> arguments);

    // Sets up libcurl and starts the update check, before the toolkit starts, so that the vendor's
    // answer (or its silence) runs beside the toolkit's own start. Called by main after
    // SetArguments and before anything else.
    static void BeginUpdateCheck(const std::string& programPath);

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // Always false: the process ends when it returns.
    bool InitInstance();

private:
    static std::vector<std::string> s_arguments;
    static std::unique_ptr<CUpdateOffer> s_offer;
};

wxDECLARE_APP(CKeswinApp);
