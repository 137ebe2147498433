// Key presses, clicks and close requests as a user makes them: real X events through the X
// server (xdotool's XTEST keys to the window that has the input focus, XTEST pointer moves and
// clicks; the window manager's close request), so they reach a dialog the way the program's
// users' do, through GTK's focus handling and the dialog's own modal loop. UI thread; returns
// once the X server has the events.
#pragma once

#include <string>

class wxTopLevelWindow;
class wxWindow;

namespace guitest {

// Gives the X window `xWindow` the input focus and types `key` (an xdotool key name: Escape,
// Return, KP_Enter, ...). False when xdotool fails.
bool PressRealKeyTo(unsigned long xWindow, const std::string& key);
// The same for `window`'s X window; false when it is not mapped.
bool PressRealKey(const wxTopLevelWindow& window, const std::string& key);

// Gives `window`'s X window the input focus and types `text` (printable ASCII, no single quote)
// with xdotool's type: one real key press per character, to the control that has the focus.
bool TypeRealText(const wxTopLevelWindow& window, const std::string& text);

// Moves the pointer to the middle of `control` and clicks the left button there.
bool ClickRealMouse(const wxWindow& control);

// Moves the pointer to the middle of `control` and turns the mouse wheel there by `notches`:
// towards the user (down the text) when positive, away (up) when negative.
bool TurnRealWheel(const wxWindow& control, int notches);

// Asks `window` to close as a window manager does when the user clicks its close box.
bool ClickCloseBox(const wxTopLevelWindow& window);

} // namespace guitest
