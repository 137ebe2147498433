#include "tests/gui/RealKeys.h"

#include <cstdlib>

#include <wx/toplevel.h>

#include "tests/gui/NativeWidgets.h"
#include "tests/gui/X11Windows.h"

namespace guitest {

bool PressRealKeyTo(unsigned long xWindow, const std::string& key) {
    if (xWindow == 0)
        return false;
    const std::string command =
        "xdotool windowfocus --sync " + std::to_string(xWindow) + " key --clearmodifiers " + key;
    return std::system(command.c_str()) == 0;
}

bool PressRealKey(const wxTopLevelWindow& window, const std::string& key) {
    return PressRealKeyTo(XWindowOf(window), key);
}

bool ClickRealMouse(const wxWindow& control) {
    if (!control.IsShownOnScreen())
        return false;
    // The middle: a text field takes clicks only inside its padding. No --sync: it waits for a
    // motion that never comes when the pointer is there already. The server takes XTEST events in
    // order, so the click lands where the pointer went.
    const wxSize size = control.GetClientSize();
    const wxPoint at = control.ClientToScreen(wxPoint(size.x / 2, size.y / 2));
    const std::string command =
        "xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1";
    return std::system(command.c_str()) == 0;
}

bool ClickCloseBox(const wxTopLevelWindow& window) {
    const unsigned long xWindow = XWindowOf(window);
    CX11Display display;
    if (xWindow == 0 || !display.IsOpen())
        return false;
    display.SendCloseRequest(xWindow);
    return true;
}

} // namespace guitest
