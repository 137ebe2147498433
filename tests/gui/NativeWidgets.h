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

// What a multi-line text field (a GtkTextView in its scrolled window) shows of the end of its text.
struct CShownEnd {
    bool bTallerThanField = false; // the text does not fit: the field scrolls
    std::string lastLine;          // the last line of text, without its line end
    bool bLastLineVisible = false; // all of that line is inside the part of the field on screen
    int top = 0;                   // where that part begins, in pixels from the top of the text
};
// Nullopt when `field` is not a mapped multi-line field.
std::optional<CShownEnd> ShownEnd(const wxTextCtrl& field);

// Has GTK lay a multi-line field out again at its next frame, as a change of its size would.
// GTK carries out a scroll to a place in the text (which wxWidgets asks for when text is appended
// at the end, and for ShowPosition) at the field's next layout; a test that moves the view itself
// lays it out first, so that no scroll left waiting from earlier text moves the view back later.
void LayOutAgain(const wxTextCtrl& field);

// A message box (GtkMessageDialog) of this process that is mapped on the display now.
struct CShownMessageBox {
    unsigned long xWindow = 0;
    std::string title;
    std::string text;
};
std::optional<CShownMessageBox> ShownMessageBox();

} // namespace guitest
