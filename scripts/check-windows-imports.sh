#!/usr/bin/env bash
# check-windows-imports.sh DIR...
#
# Fails when a Windows program in one of the DIRs would not start on Windows 7 SP1: it imports a
# DLL that Windows 7 SP1 does not ship, or a function that came with a later Windows (see
# scripts/check-windows-imports.py). Prints the DLLs each program imports.
exec /usr/bin/python3 "$(dirname "$0")/check-windows-imports.py" "$@"
