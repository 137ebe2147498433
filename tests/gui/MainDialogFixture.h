// A main dialog on screen for the tests of what surrounds a run (remembered account, title,
// notification): open, fast request pacing, and helpers to run it and to move the activation
// between it and another window the way a user's click would.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "tools/sitesim/SiteSim.h"
#include "ui/KeswinDlg.h"

class wxTopLevelWindow;

namespace guitest {

// The simulated site with the account "demo" / "demo123" ("Tester") and `courses`.
sitesim::Options DemoAccount(std::vector<sitesim::Course> courses);

// Gives `window` the keyboard focus of the display (the X input focus, as a window manager does
// when the user clicks it) and waits until the toolkit sees it as active.
bool Activate(wxTopLevelWindow* window);

class MainDialogTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a new dialog (as the program's start does: the remembered account is read then).
    void Open();
    // What the program does when the user closes the window: close, then destroy the dialog.
    void CloseAndDestroy();
    void Type(const std::string& account, const std::string& password);
    // Starts a run as Start does and waits (bounded) until the dialog has handled its end.
    bool RunToTheEnd();
    // Waits (bounded) until the dialog has started a run since it had started `runsBefore`
    // (RunsStarted(), read before the key or click that should start one). Not "until a run is
    // open": a short run against a loopback site can begin and end within one pass of the event
    // loop on a busy machine, and the open run is then never seen.
    bool WaitForRunStart(int runsBefore);
    // Waits (bounded) until the dialog has handled the end of its run.
    bool WaitForRunEnd();
    std::vector<std::string> TaskLog();
    // A second top-level window, for a dialog that is not the active one.
    wxFrame* OtherWindow();

    // The training site of the dialogs that Open makes (a fixture may set a loopback one first).
    std::string m_siteUrl = TRAINING_SITE_URL;
    CKeswinDlg* m_dlg = nullptr;
    // Weak: a stop signal closes (and so destroys) every top-level window.
    wxWeakRef<wxFrame> m_other;
};

} // namespace guitest
