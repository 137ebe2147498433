// CKeswinApp: the application object. Its InitInstance is the whole life of the process: libcurl
// set up once, the choice of road (update/StartRoad.h: the update road only where an update can
// be installed), then either the update road or the main dialog.
//
// Everything but the road choice (see BeginRoadChoice) runs on the UI thread. wxWidgets calls
// OnInit and then OnRun; InitInstance runs from OnRun, without a main loop of its own (each dialog
// runs its own modal loop), so the process ends with a normal exit status when it returns.
#pragma once

#include <future>
#include <string>
#include <vector>

#include <wx/app.h>

#include "update/StartRoad.h"

class CKeswinApp : public wxApp {
public:
    // The program's arguments as platform::ProgramArguments gives them: byte for byte on Linux
    // (file names are bytes there; wxWidgets would pass them through a locale conversion), UTF-8
    // from the wide command line on Windows.
    static void SetArguments(std::vector<std::string> arguments);

    // Sets up libcurl and starts choosing the start-up road (update/StartRoad.h) on a thread of
    // its own, before the toolkit starts; InitInstance waits for the answer before any window.
    // Called by main before anything else.
    static void BeginRoadChoice(const std::string& programPath);

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // Always false: the process ends when it returns.
    bool InitInstance();

private:
    static std::vector<std::string> s_arguments;
    static std::future<StartRoad> s_roadChoice;
};

wxDECLARE_APP(CKeswinApp);
