#!/usr/bin/python3
"""scripts/check-windows-imports.sh against small programs built for the purpose, for each
Windows architecture whose cross compiler is installed: a program that imports a function newer
than Windows 7 SP1 (gated in mingw-w64's headers, or declared by them for Windows 7 all the same),
an undeclared native function, a DLL that Windows lacks or an import by ordinal must fail the
check with the program and the culprit named; a program of Windows 7's functions alone must pass.

    check_imports_test.py REPOSITORY
"""
import os
import shutil
import subprocess
import sys
import tempfile

ARCHITECTURES = ["x86_64", "i686"]

# name, what the program's source calls, extra source defines, extra link arguments,
# None when the check must pass or else the words its failure line must hold.
CASES = [
    ("windows7", """
        typedef LONG (WINAPI *version_getter)(OSVERSIONINFOW *);
        LONG WINAPI RtlGetVersion(OSVERSIONINFOW *);
        int main(void) {
            FILETIME now; CRITICAL_SECTION lock; OSVERSIONINFOW version = {sizeof version};
            GetSystemTimeAsFileTime(&now);
            InitializeCriticalSectionEx(&lock, 0, 0);
            RtlGetVersion(&version);
            return (int)(GetTickCount64() & 1);
        }""", "-D_WIN32_WINNT=0x0601", ["-lntdll"], None),
    # Windows 8; mingw-w64's headers declare it for Windows 7 as well.
    ("precise_time", """
        int main(void) { FILETIME now; GetSystemTimePreciseAsFileTime(&now); return 0; }""",
     "-D_WIN32_WINNT=0x0602", [], ["GetSystemTimePreciseAsFileTime", "kernel32.dll", "Windows 8"]),
    # Windows 8, declared only from _WIN32_WINNT 0x0602 on.
    ("create_file2", """
        int main(void) { return CreateFile2(L"x", GENERIC_READ, 0, OPEN_EXISTING, NULL) == NULL; }""",
     "-D_WIN32_WINNT=0x0602", [], ["CreateFile2", "kernel32.dll", "only for later Windows"]),
    # A native function that no header declares and that is not known to be on Windows 7.
    ("native", """
        LONG WINAPI NtQueryTimerResolution(ULONG *, ULONG *, ULONG *);
        int main(void) { ULONG a, b, c; return (int)NtQueryTimerResolution(&a, &b, &c); }""",
     "-D_WIN32_WINNT=0x0601", ["-lntdll"], ["NtQueryTimerResolution", "ntdll.dll", "no header declares it"]),
    ("own_dll", """
        __declspec(dllimport) int helper(void);
        int main(void) { return helper(); }""",
     "-D_WIN32_WINNT=0x0601", ["-L{scratch}", "-lhelper"], ["helper.dll", "Windows does not have"]),
    ("ordinal", """
        void WINAPI by_ordinal(void);
        int main(void) { by_ordinal(); return 0; }""",
     "-D_WIN32_WINNT=0x0601", ["-L{scratch}", "-lcomctl32_by_ordinal"], ["ordinal 345", "comctl32.dll"]),
]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def build(triple, scratch, name, body, define, link):
    """Builds name.exe alone in a directory of its own; returns the directory."""
    gcc = f"{triple}-w64-mingw32-gcc"
    source = os.path.join(scratch, f"{name}.c")
    with open(source, "w") as f:
        f.write("#include <windows.h>\n" + body + "\n")
    directory = os.path.join(scratch, name)
    os.mkdir(directory)
    link = [arg.format(scratch=scratch) for arg in link]
    done = run([gcc, define, "-o", os.path.join(directory, f"{name}.exe"), source] + link)
    if done.returncode != 0:
        raise RuntimeError(f"{gcc} could not build {name}:\n{done.stderr}")
    return directory


def libraries(triple, scratch):
    """helper.dll with its import library, and an import library that takes a comctl32.dll
    function by ordinal alone."""
    gcc, dlltool = f"{triple}-w64-mingw32-gcc", f"{triple}-w64-mingw32-dlltool"
    source = os.path.join(scratch, "helper.c")
    with open(source, "w") as f:
        f.write("__declspec(dllexport) int helper(void) { return 0; }\n")
    steps = [[gcc, "-shared", "-o", os.path.join(scratch, "helper.dll"), source,
              "-Wl,--out-implib," + os.path.join(scratch, "libhelper.a")]]
    definition = os.path.join(scratch, "by_ordinal.def")
    with open(definition, "w") as f:
        f.write("LIBRARY comctl32.dll\nEXPORTS\nby_ordinal@0 @345 NONAME\n" if triple == "i686"
                else "LIBRARY comctl32.dll\nEXPORTS\nby_ordinal @345 NONAME\n")
    steps.append([dlltool, "-k", "-d", definition, "-l", os.path.join(scratch, "libcomctl32_by_ordinal.a")])
    for step in steps:
        done = run(step)
        if done.returncode != 0:
            raise RuntimeError(f"{step[0]} failed:\n{done.stderr}")


def main():
    repository = sys.argv[1]
    check = [os.path.join(repository, "scripts", "check-windows-imports.sh")]
    problems, tested = [], []
    for triple in ARCHITECTURES:
        if not shutil.which(f"{triple}-w64-mingw32-gcc"):
            print(f"{triple}: no cross compiler, not tested")
            continue
        tested.append(triple)
        with tempfile.TemporaryDirectory(prefix=f"check-imports-{triple}-") as scratch:
            libraries(triple, scratch)
            directories = {name: build(triple, scratch, name, body, define, link)
                           for name, body, define, link, _ in CASES}
            # Every program at once, one directory each: the failing ones named with their
            # culprit, the passing one listed and not blamed.
            done = run(["bash"] + check + list(directories.values()))
            print(f"{triple}, every program: exit {done.returncode}\n{done.stdout}{done.stderr}")
            if done.returncode != 1:
                problems.append(f"{triple}: the check of every program ended with {done.returncode}, not 1")
            for name, _, _, _, expected in CASES:
                program = os.path.join(directories[name], f"{name}.exe")
                if f"{program}: " not in done.stdout:
                    problems.append(f"{triple} {name}: not listed with its DLLs")
                blamed = [line for line in done.stderr.splitlines() if program in line]
                if expected is None and blamed:
                    problems.append(f"{triple} {name}: blamed for {blamed}")
                if expected is not None and not any(all(w in line for w in expected) for line in blamed):
                    problems.append(f"{triple} {name}: the check did not fail it naming {expected}")
            # The passing program alone passes.
            done = run(["bash"] + check + [directories["windows7"]])
            print(f"{triple}, windows7 alone: exit {done.returncode}\n{done.stdout}{done.stderr}")
            if done.returncode != 0 or "kernel32.dll" not in done.stdout:
                problems.append(f"{triple} windows7: the check did not pass it with its DLLs listed")
    if not tested:
        problems.append("no mingw-w64 cross compiler at all")
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
