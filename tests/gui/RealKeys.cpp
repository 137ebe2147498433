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

bool TypeRealText(const wxTopLevelWindow& window, const std::string& text) {
    const unsigned long xWindow = XWindowOf(window);
    if (xWindow == 0 || text.find('\'') != std::string::npos)
        return false;
    const std::string command =
        "xdotool windowfocus --sync " + std::to_string(xWindow) + " type --clearmodifiers -- '" + text + "'";
    return std::system(command.c_str()) == 0;
}

namespace {

// xdotool's "mousemove X Y" to the middle of `control`, for a command that goes on from there.
std::string MoveToMiddle(const wxWindow& control) {
    // The middle: a text field takes clicks only inside its padding. No --sync: it waits for a
    // motion that never comes when the pointer is there already. The server takes XTEST events in
    // order, so what follows happens where the pointer went.
    const wxSize size = control.GetClientSize();
    const wxPoint at = control.ClientToScreen(wxPoint(size.x / 2, size.y / 2));
    return "xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y);
}

} // namespace

bool ClickRealMouse(const wxWindow& control) {
    if (!control.IsShownOnScreen())
        return false;
    return std::system((MoveToMiddle(control) + " click 1").c_str()) == 0;
}

bool TurnRealWheel(const wxWindow& control, int notches) {
    if (!control.IsShownOnScreen() || notches == 0)
        return false;
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const std::string command = MoveToMiddle(control) + " click --repeat " +
                                std::to_string(notches < 0 ? -notches : notches) + " " +
                                (notches < 0 ? "4" : "5");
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
