// A user at the display: typing as real X events (XTest, through wxUIActionSimulator), and the
// program's message boxes answered with a real key press (clicks and single keys: RealKeys.h). The
// window they go to must be the active one (guitest::Activate). UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/timer.h>

class wxTextCtrl;
class wxWindow;

namespace guitest {

// Types `text` (letters, digits, spaces and ':') into `field`, which has the focus with the caret at the end (or a selection
// to type over), one key at a time, each let through to the field before the next: XTest presses
// sent in a burst can outrun a busy display.
bool TypeInto(wxTextCtrl* field, const wxString& text);

// While it lives, every modal dialog this process shows (a message box, say) is recorded and, once
// its window is on the display, given the input focus and answered with a real press of `key`
// (again each second while it stays). The answer comes from a timer, which runs inside the box's
// own event loop.
class CBoxAnswerer : public wxModalDialogHook, private wxTimer {
public:
    explicit CBoxAnswerer(std::string key = "Return");
    ~CBoxAnswerer() override;

    // (title, message) of every box shown, in order.
    std::vector<std::pair<wxString, wxString>> m_boxes;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    void Notify() override;

    std::string m_key;
    std::vector<std::string> m_windowsBefore; // this process's windows before the box
    std::optional<std::chrono::steady_clock::time_point> m_lastPress;
};

} // namespace guitest
