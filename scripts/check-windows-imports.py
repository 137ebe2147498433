#!/usr/bin/python3
"""Fails when a Windows program would not start on Windows 7 SP1 for want of a DLL or a function.

    check-windows-imports.py DIR...

The programs are copied onto machines as single files, so every DLL they import must come with
Windows 7 SP1 itself; and Windows refuses to start a program whose import table names a function
the DLL does not export ("the procedure entry point ... could not be located"), whichever part of
the program asked for it: our code, libstdc++, winpthreads, wxWidgets, libcurl or libsodium. Wine
and Windows 10 have every such function, so only this check sees it before a Windows 7 user does.

What Windows 7 SP1 has is read from mingw-w64's own headers, which declare most functions only
when _WIN32_WINNT is at least the release that brought them: every imported function is compiled
into a probe that takes its address with _WIN32_WINNT=0x0601, one translation unit per
architecture, each function on a line of its own so that the compiler's errors name the ones
missing. The headers leave some newer functions ungated; NEWER_THAN_WINDOWS_7 names them, and
fails them whatever the headers say. The C runtime's start-up entry points and the few native
API functions that no user-mode header declares are listed in UNDECLARED_BUT_PRESENT; any other
function the headers do not declare for Windows 7 fails, named.

Prints one line per program with the DLLs it imports; on failure, one line per offending DLL or
function. Exit status 1 when something would not load on Windows 7 SP1, 2 when the check itself
could not run.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# Lower case. Add a name only after checking that Windows 7 SP1 ships it. No api-ms-win-* API set:
# Windows 7 has only a few of them, none of the C runtime's (api-ms-win-crt-*) before KB2999226.
SYSTEM_DLLS = set("""
    advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll gdi32.dll
    gdiplus.dll imm32.dll iphlpapi.dll kernel32.dll msimg32.dll msvcrt.dll netapi32.dll ntdll.dll
    ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll
    user32.dll userenv.dll uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv
    ws2_32.dll wsock32.dll wtsapi32.dll
""".split())

# Functions that came after Windows 7 SP1 although mingw-w64's headers (10.0) declare them with
# _WIN32_WINNT=0x0601, with the release that brought them. Found by probing the headers for the
# newer functions of the DLLs above (kernel32's synchronisation, memory, thread-pool, time and path
# functions, user32's pointer, rotation and DPI functions, WinHTTP's proxy resolver and
# WebSockets, ...): whatever the probe let through is here. A function of a DLL that Windows 7
# does not have at all (shcore, combase, api-ms-win-*) fails by its DLL already.
NEWER_THAN_WINDOWS_7 = {
    # SetDefaultDllDirectories, AddDllDirectory and RemoveDllDirectory reach Windows 7 only with
    # update KB2533623, which an SP1 machine need not have.
    "Windows 8": """
        GetSystemTimePreciseAsFileTime CopyFile2 GetOverlappedResultEx
        WaitOnAddress WakeByAddressSingle WakeByAddressAll
        InitializeSynchronizationBarrier EnterSynchronizationBarrier DeleteSynchronizationBarrier
        SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory
        UnmapViewOfFile2 SetThreadpoolTimerEx SetThreadpoolWaitEx
        PathCchCombine PathCchCombineEx PathCchAppend PathCchCanonicalize PathCchRemoveFileSpec
        PathCchAddBackslash PathCchSkipRoot PathCchStripPrefix PathCchIsRoot PathIsUNCEx
        PathAllocCombine PathAllocCanonicalize
        SetCoalescableTimer IsImmersiveProcess GetCurrentInputMessageSource GetCIMSSM
        SetDisplayAutoRotationPreferences GetDisplayAutoRotationPreferences GetAutoRotationState
        SetProcessRestrictionExemption
        BCryptKeyDerivation CoCreateInstanceFromApp GetIpNetworkConnectionBandwidthEstimates
        WinHttpCreateProxyResolver WinHttpGetProxyForUrlEx WinHttpGetProxyResult
        WinHttpFreeProxyResult WinHttpResetAutoProxy WinHttpWebSocketCompleteUpgrade
        WinHttpWebSocketSend WinHttpWebSocketReceive WinHttpWebSocketShutdown
        WinHttpWebSocketClose WinHttpWebSocketQueryCloseStatus
    """,
    "Windows 8.1": """
        GetHostNameW
    """,
    "Windows 10": """
        CreateFileMappingFromApp MapViewOfFileFromApp QueryInterruptTime QueryInterruptTimePrecise
        QueryUnbiasedInterruptTimePrecise GetOsSafeBootMode
        GetDialogControlDpiChangeBehavior SetDialogDpiChangeBehavior OpenThemeDataForDpi
        WinHttpGetProxyForUrlEx2 WinHttpGetProxySettingsVersion
    """,
}
NEWER = {name: release for release, names in NEWER_THAN_WINDOWS_7.items() for name in names.split()}

# Exported since long before Windows 7, but declared by no header a program includes.
UNDECLARED_BUT_PRESENT = {
    # msvcrt.dll's start-up and locking entry points, which mingw-w64's start-up code and
    # libraries call, and the variable __mb_cur_max, which 32-bit code reads through its import
    # (the headers give a macro); msvcrt.dll has had them since Windows NT 4.
    "msvcrt.dll": set("""
        __getmainargs __wgetmainargs __set_app_type __initenv __winitenv _amsg_exit _commode
        _initterm _lock _unlock __dllonexit __p__acmdln __p__wcmdln __p__commode __p__fmode
        __p___initenv __p___winitenv __p__environ __p__wenviron _XcptFilter __lconv_init
        _fpreset _adjust_fdiv
        __mb_cur_max
    """.split()),
    # Declared only in the driver kit's headers; ntdll.dll has it since Windows 2000.
    "ntdll.dll": {"RtlGetVersion"},
}

# Headers the probe includes: between them they declare the user-mode API of every DLL in
# SYSTEM_DLLS and the C runtime's (msvcrt.dll's) functions.
PROBE_HEADERS = """
    winsock2.h ws2tcpip.h windows.h winternl.h commctrl.h commdlg.h wincrypt.h wincred.h aclapi.h
    sddl.h ntsecapi.h bcrypt.h shellapi.h shlobj.h shlwapi.h uxtheme.h oleacc.h winspool.h ole2.h
    oleauto.h tlhelp32.h iphlpapi.h netioapi.h userenv.h wtsapi32.h dbghelp.h setupapi.h winhttp.h
    mmsystem.h imm.h lm.h security.h rpc.h excpt.h psapi.h
    stdio.h stdlib.h string.h wchar.h wctype.h ctype.h math.h time.h locale.h signal.h setjmp.h
    io.h fcntl.h direct.h process.h errno.h assert.h search.h mbctype.h mbstring.h conio.h
    float.h malloc.h sys/stat.h sys/utime.h sys/timeb.h
""".split()

ARCHITECTURES = {0x8664: "x86_64", 0x014C: "i686"}


def tool(triple, name):
    for candidate in (f"{triple}-w64-mingw32-{name}", f"{triple}-w64-mingw32-{name}-posix"):
        found = shutil.which(candidate)
        if found:
            return found
    return None


def machine(path):
    """The PE header's machine field, or None when the file is no PE image."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 64:
        return None
    (offset,) = struct.unpack_from("<I", head, 60)
    with open(path, "rb") as f:
        f.seek(offset)
        signature = f.read(6)
    if len(signature) < 6 or signature[:4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", signature, 4)[0]


IMPORT_NAME = re.compile(r"^\t[0-9a-f]+\t +\d+ +(\S+)$")
# The ordinal is read from the thunk (high bit set, ordinal in the low 16 bits): objdump prints
# the ordinal column in decimal for one architecture and in hexadecimal for the other.
IMPORT_ORDINAL = re.compile(r"^\t([0-9a-f]+)\t +[0-9a-f]+ +<none>")
DELAY_ENTRY = re.compile(r"^Entry d ([0-9a-f]+) ([0-9a-f]+) Delay Import Directory")


def imports(objdump, path):
    """{dll (lower case): [function or '#ordinal', ...]}, and whether it delay-loads DLLs."""
    table, dll, delayed, in_imports = {}, None, False, False
    # The import tables come before the exception and relocation tables, which are most of the
    # output of a large program: the reading stops where they start.
    with subprocess.Popen([objdump, "-p", path], stdout=subprocess.PIPE, text=True) as reader:
        for line in reader.stdout:
            line = line.rstrip("\n")
            if line.startswith("The "):
                if in_imports:
                    break
                in_imports = line.startswith("The Import Tables")
                continue
            m = DELAY_ENTRY.match(line)
            if m:
                delayed = int(m.group(1), 16) != 0 or int(m.group(2), 16) != 0
            if not in_imports:
                continue
            if line.lstrip().startswith("DLL Name:"):
                dll = line.split(":", 1)[1].strip().lower()
                table.setdefault(dll, [])
                continue
            if dll is None:
                continue
            m = IMPORT_ORDINAL.match(line)
            if m:
                table[dll].append(f"#{int(m.group(1), 16) & 0xFFFF}")
                continue
            m = IMPORT_NAME.match(line)
            if m:
                table[dll].append(m.group(1))
        reader.kill()
    if reader.returncode not in (0, -9):
        raise subprocess.CalledProcessError(reader.returncode, [objdump, "-p", path])
    return table, delayed


def probe(gcc, names, winnt, scratch, tag):
    """The names whose address the headers do not let a program take with _WIN32_WINNT=winnt.

    Raises RuntimeError when the probe fails for another reason than those names."""
    names = sorted(names)
    source = os.path.join(scratch, f"probe-{tag}.c")
    lines = ["#define SECURITY_WIN32"]
    lines += [f"#include <{h}>" for h in PROBE_HEADERS]
    lines.append("void probe(void) { const void *volatile p;")
    first = len(lines) + 1
    lines += [f"p = (const void *)&{name};" for name in names]
    lines += ["(void)p; }", ""]
    with open(source, "w") as f:
        f.write("\n".join(lines))
    result = subprocess.run(
        [gcc, "-fsyntax-only", "-w", "-fmax-errors=0", "-fno-diagnostics-show-caret",
         f"-D_WIN32_WINNT={winnt:#06x}", f"-DWINVER={winnt:#06x}", f"-DNTDDI_VERSION={winnt:#06x}0000",
         source], capture_output=True, text=True)
    missing, stray = set(), []
    where = re.compile(re.escape(source) + r":(\d+):\d+: (?:fatal )?error: ")
    for line in result.stderr.splitlines():
        m = where.match(line)
        if not m:
            if " error: " in line:
                stray.append(line)
            continue
        index = int(m.group(1)) - first
        if 0 <= index < len(names):
            missing.add(names[index])
        else:
            stray.append(line)
    if stray or (result.returncode != 0 and not missing):
        raise RuntimeError("the probe of the headers did not compile:\n" + "\n".join(stray or [result.stderr]))
    return missing


def main(argv):
    if len(argv) < 2:
        print(f"usage: {os.path.basename(argv[0])} DIR...", file=sys.stderr)
        return 2
    programs = []
    for directory in argv[1:]:
        found = sorted(e.path for e in os.scandir(directory) if e.is_file() and e.name.lower().endswith(".exe"))
        if not found:
            print(f"check-windows-imports: no .exe in {directory}", file=sys.stderr)
            return 2
        programs += found

    failures = []
    per_arch = {}  # triple -> {(dll, function): [program, ...]}
    for path in programs:
        arch = ARCHITECTURES.get(machine(path))
        if arch is None:
            failures.append(f"{path} is no Windows program for x86-64 or x86")
            continue
        objdump = tool(arch, "objdump") or tool("x86_64", "objdump")
        table, delayed = imports(objdump, path)
        print(f"{path}: {' '.join(sorted(table))}")
        if delayed:
            failures.append(f"{path} loads DLLs on first use (delay-load imports), which this check cannot read")
        for dll, functions in sorted(table.items()):
            if dll not in SYSTEM_DLLS:
                failures.append(f"{path} needs {dll}, which Windows does not have")
                continue
            for function in functions:
                if function.startswith("#"):
                    failures.append(f"{path} imports ordinal {function[1:]} of {dll}, which cannot be checked by name")
                else:
                    per_arch.setdefault(arch, {}).setdefault((dll, function), []).append(path)

    def check(arch, wanted):
        gcc = tool(arch, "gcc")
        if gcc is None:
            raise RuntimeError(f"no {arch}-w64-mingw32-gcc to read the headers with")
        with tempfile.TemporaryDirectory(prefix="check-windows-imports-") as scratch:
            missing = probe(gcc, {function for _, function in wanted}, 0x0601, scratch, "7")
            offending = {(dll, function) for dll, function in wanted
                         if function in NEWER
                         or (function in missing and function not in UNDECLARED_BUT_PRESENT.get(dll, ()))}
            # Only to say why: declared for a later Windows, or not at all.
            unknown = {function for _, function in offending if function not in NEWER}
            later = unknown - probe(gcc, unknown, 0x0A00, scratch, "10") if unknown else set()
        found = []
        for (dll, function), users in sorted(wanted.items()):
            if (dll, function) not in offending:
                continue
            if function in NEWER:
                why = f"it came with {NEWER[function]}"
            elif function in later:
                why = "mingw-w64's headers declare it only for later Windows"
            else:
                why = "no header declares it for Windows 7 and it is not known to be there"
            for user in users:
                found.append(f"{user} imports {function} from {dll}, which Windows 7 SP1 does not have: {why}")
        return found

    try:
        with ThreadPoolExecutor(max_workers=2) as pool:
            for found in pool.map(lambda item: check(*item), sorted(per_arch.items())):
                failures += found
    except (RuntimeError, subprocess.CalledProcessError) as error:
        print(f"check-windows-imports: {error}", file=sys.stderr)
        return 2
    for failure in sorted(failures):
        print(f"check-windows-imports: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
