#!/bin/sh
# Runs a GUI test on the display at hand, or on a private Xvfb server when there is none.
if [ -n "$DISPLAY" ]; then
    exec "$@"
fi
# -noreset: a test process that connects while the server resets after its last client gets no display.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
