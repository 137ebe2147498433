#!/usr/bin/env bash
# check-windows-imports.sh DIR
#
# Lists the DLLs that each Windows program in DIR imports, and fails when one of them is not a
# DLL that Windows 7 SP1 itself has: the programs are copied onto machines as single files, so a
# C++ runtime or library DLL left dynamic (libstdc++-6.dll, libwinpthread-1.dll, libcurl.dll, ...)
# would stop them from starting there.
set -euo pipefail
dir=${1:?usage: $0 DIR}

# Lower case. Add a name only after checking that Windows 7 SP1 ships it.
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll gdi32.dll
  gdiplus.dll imm32.dll iphlpapi.dll kernel32.dll msimg32.dll msvcrt.dll netapi32.dll ntdll.dll
  ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll
  user32.dll userenv.dll uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv
  ws2_32.dll wsock32.dll wtsapi32.dll "
# One space between names, line ends included, for the match below.
system_dlls=" $(echo $system_dlls) "

shopt -s nullglob
programs=("$dir"/*.exe)
if [ ${#programs[@]} -eq 0 ]; then
    echo "check-windows-imports: no .exe in $dir" >&2
    exit 1
fi
status=0
for exe in "${programs[@]}"; do
    mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
                        tr 'A-Z' 'a-z' | sort -u)
    echo "$(basename "$exe"): ${dlls[*]}"
    for dll in "${dlls[@]}"; do
        if [[ "$system_dlls" != *" $dll "* && "$dll" != api-ms-win-* ]]; then
            echo "check-windows-imports: $(basename "$exe") needs $dll, which Windows does not have" >&2
            status=1
        fi
    done
done
exit $status
