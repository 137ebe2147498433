#!/bin/sh
# Runs a GUI test on the display at hand, or on a private Xvfb server when there is none.
if [ -n "$DISPLAY" ]; then
    exec "$@"
fi
exec xvfb-run -a "$@"
