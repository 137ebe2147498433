// What GTK itself shows of this process's windows, read from the native widgets rather than from
// wxWidgets' idea of them: what the user sees. Texts are returned in code page 936. UI thread.
#pragma once

#include <optional>
#include <string>

class wxTextCtrl;
class wxTopLevelWindow;

namespace guitest {

// The X window of a top-level window that GTK has mapped, or 0.
unsigned long XWindowOf(const wxTopLevelWindow& window);

// Whether a single-line field shows the characters typed into it (false: it shows bullets).
bool ShowsTypedText(const wxTextCtrl& field);

// A message box (GtkMessageDialog) of this process that is mapped on the display now.
struct CShownMessageBox {
    unsigned long xWindow = 0;
    std::string title;
    std::string text;
};
std::optional<CShownMessageBox> ShownMessageBox();

} // namespace guitest
