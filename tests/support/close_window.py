#!/usr/bin/python3
"""Asks an X window to close as a window manager does when the user clicks its close box: a
WM_DELETE_WINDOW client message, which the program handles as its own close (xdotool's windowclose
destroys the window instead, which no program survives cleanly).

Usage: close_window.py WINDOW   (the display from DISPLAY; exit status 0 once the message is sent)
Debian's python3-xlib, so run it with the system's /usr/bin/python3.
"""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    screen = display.Display()
    window = screen.create_resource_object("window", int(sys.argv[1], 0))
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    screen.flush()
    screen.close()


if __name__ == "__main__":
    main()
