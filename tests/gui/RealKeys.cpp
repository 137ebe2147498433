#include "tests/gui/RealKeys.h"

#include <cstdlib>
#include <unistd.h>
#include <wx/toplevel.h>

#include "tests/gui/X11Windows.h"

namespace guitest {
namespace {

// This process shows one top-level window at a time in these tests: the dialog under test.
unsigned long OwnTopLevel(const wxTopLevelWindow& window) {
    if (!window.IsShownOnScreen())
        return 0;
    CX11Display display;
    return display.IsOpen() ? display.FindTopLevel(getpid(), "") : 0;
}

} // namespace

bool PressRealKey(const wxTopLevelWindow& window, const std::string& key) {
    const unsigned long xid = OwnTopLevel(window);
    if (xid == 0)
        return false;
    const std::string command =
        "xdotool windowfocus --sync " + std::to_string(xid) + " key --clearmodifiers " + key;
    return std::system(command.c_str()) == 0;
}

bool ClickCloseBox(const wxTopLevelWindow& window) {
    const unsigned long xid = OwnTopLevel(window);
    if (xid == 0)
        return false;
    CX11Display display;
    display.SendCloseRequest(xid);
    return true;
}

} // namespace guitest
