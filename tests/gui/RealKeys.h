// Key presses and close requests as a user makes them: real X events through the X server
// (xdotool's XTEST keys to the window that has the input focus; the window manager's close
// request), so they reach a dialog the way the program's users' do, through GTK's focus handling
// and the dialog's own modal loop. UI thread; returns once the X server has the events.
#pragma once

#include <string>

class wxTopLevelWindow;

namespace guitest {

// Gives `window`'s X window the input focus and types `key` (an xdotool key name: Escape,
// Return, KP_Enter, ...). False when the window cannot be found or xdotool fails.
bool PressRealKey(const wxTopLevelWindow& window, const std::string& key);

// Asks `window` to close as a window manager does when the user clicks its close box.
bool ClickCloseBox(const wxTopLevelWindow& window);

} // namespace guitest
