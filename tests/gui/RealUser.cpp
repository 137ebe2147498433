#include "tests/gui/RealUser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/textctrl.h>

#include "tests/gui/GuiTestSupport.h"

namespace guitest {
namespace {

// The viewable top-level windows of this process, as xdotool finds them (by _NET_WM_PID).
std::vector<std::string> OwnVisibleWindows() {
    std::vector<std::string> windows;
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return windows;
    char line[64];
    while (std::fgets(line, sizeof line, out)) {
        std::string id(line);
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
            id.pop_back();
        if (!id.empty())
            windows.push_back(id);
    }
    pclose(out);
    return windows;
}

} // namespace

bool TypeInto(wxTextCtrl* field, const wxString& text) {
    wxUIActionSimulator user;
    for (std::size_t i = 0; i < text.length(); ++i) {
        const wxString before = field->GetValue();
        const wxString typed = text.Left(i + 1);
        // XTest presses the key that carries the character; the ones on a shifted level need Shift.
        const int modifiers = wxString(":").Find(text[i]) != wxNOT_FOUND ? wxMOD_SHIFT : wxMOD_NONE;
        if (!user.Char(text[i], modifiers))
            return false;
        if (!PumpUntil([&] { return field->GetValue() != before && field->GetValue().EndsWith(typed); },
                       std::chrono::seconds(5)))
            return false;
    }
    return true;
}

CBoxAnswerer::CBoxAnswerer(std::string key) : m_key(std::move(key)) {
    Register();
}

CBoxAnswerer::~CBoxAnswerer() {
    Stop();
    Unregister();
}

int CBoxAnswerer::Enter(wxDialog* dialog) {
    wxString message;
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        message = box->GetMessage();
    m_boxes.emplace_back(dialog->GetTitle(), message);
    // The box's window does not exist yet: the one that appears after this is it.
    m_windowsBefore = OwnVisibleWindows();
    m_lastPress.reset();
    Start(50);
    return wxID_NONE; // show it
}

void CBoxAnswerer::Exit(wxDialog*) {
    Stop();
}

void CBoxAnswerer::Notify() {
    // A press that came too early (the box not yet taking keys) is made again a moment later;
    // Exit stops the timer once the box has gone.
    const auto now = std::chrono::steady_clock::now();
    if (m_lastPress && now - *m_lastPress < std::chrono::seconds(1))
        return;
    for (const std::string& window : OwnVisibleWindows()) {
        if (std::find(m_windowsBefore.begin(), m_windowsBefore.end(), window) != m_windowsBefore.end())
            continue;
        const std::string command =
            "xdotool windowfocus --sync " + window + " key --clearmodifiers " + m_key + " 2>/dev/null";
        if (std::system(command.c_str()) == 0)
            m_lastPress = now;
        return;
    }
}

} // namespace guitest
