// CKeswinApp: the application object. Its InitInstance is the whole life of the process: libcurl
// set up once, the choice of road (update/StartRoad.h: the update road only where an update can
// be installed), then either the update road or the main dialog.
//
// Everything runs on the UI thread. wxWidgets calls OnInit and then OnRun; InitInstance runs from
// OnRun, without a main loop of its own (each dialog runs its own modal loop), so the process
// ends with a normal exit status when it returns.
#pragma once

#include <string>
#include <vector>

#include <wx/app.h>

class CKeswinApp : public wxApp {
public:
    // The program's arguments as the C runtime handed them over, byte for byte (file names are
    // bytes on Linux; wxWidgets would pass them through a locale conversion).
    static void SetRawArguments(int argc, char** argv);

    bool OnInit() override;
    int OnRun() override;

    // Always false: the process ends when it returns.
    bool InitInstance();

private:
    static std::vector<std::string> s_arguments;
};

wxDECLARE_APP(CKeswinApp);
