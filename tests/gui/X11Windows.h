// Top-level windows of other processes on the display in DISPLAY, seen the way a window manager
// sees them: found by title and owner pid, and asked to close. Xlib stays inside the .cpp (its
// macros clash with GoogleTest's names). One thread at a time.
#pragma once

#include <string>
#include <sys/types.h>

namespace guitest {

class CX11Display {
public:
    CX11Display(); // opens DISPLAY
    ~CX11Display();
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    bool IsOpen() const { return m_display != nullptr; }

    // The viewable top-level window titled `title` (any title when empty) whose owner announced
    // `pid`, or 0. A non-Latin title comes as compound text, so a CJK title cannot be matched here.
    unsigned long FindTopLevel(pid_t pid, const std::string& title);

    // Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the close box.
    void SendCloseRequest(unsigned long window);

private:
    void* m_display = nullptr;
};

} // namespace guitest
