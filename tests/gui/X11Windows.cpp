#include "tests/gui/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace guitest {
namespace {

Display* AsDisplay(void* display) {
    return static_cast<Display*>(display);
}

// The pid that a top-level window's owner announced (_NET_WM_PID), or 0.
pid_t WindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

} // namespace

CX11Display::CX11Display() : m_display(XOpenDisplay(nullptr)) {}

CX11Display::~CX11Display() {
    if (m_display)
        XCloseDisplay(AsDisplay(m_display));
}

unsigned long CX11Display::FindTopLevel(pid_t pid, const std::string& title) {
    Display* display = AsDisplay(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (title.empty()) {
            if (WindowPid(display, children[i]) == pid)
                found = children[i];
            continue;
        }
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && WindowPid(display, children[i]) == pid)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void CX11Display::SendCloseRequest(unsigned long window) {
    Display* display = AsDisplay(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace guitest
