// Asks a running program to stop the way Windows itself would, for the stop tests under Wine
// (console_test.py). Usage: stop_sender PROGRAM.exe break|close|logoff|shutdown
//
//   break     Ctrl-Break on the program's console: GenerateConsoleCtrlEvent from a process attached
//             to it. Wine 8's server refuses every console event but Ctrl-C; then the event is
//             delivered as Windows' console delivers each of them: a new thread in the program at
//             kernel32's CtrlRoutine, the event its argument (Wine's own Ctrl-C ends up there too).
//   close     CTRL_CLOSE_EVENT the same way, which no call asks for: only closing the console does,
//             and closing Wine's console ends its programs with no event at all. As Windows'
//             console does, the program is ended once the handler's thread is done.
//   logoff    ExitWindowsEx(EWX_LOGOFF) and ExitWindowsEx(EWX_SHUTDOWN), as the Start menu does.
//   shutdown  Under Wine both run wineboot --end-session --shutdown, which sends WM_QUERYENDSESSION
//             and WM_ENDSESSION to every top-level window and ends each process once its windows
//             have answered. On a real desktop they end the session: run them under Wine only.
//
// Then it waits for the program to end and for what it started (wineboot) to end, and says what
// it did, how the program ended and how long that took on standard output. Status 0 once the
// program has ended; 1 when the request could not be made or the program did not end.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace {

constexpr DWORD kEndWaitMs = 60000;
// What Wine's CtrlRoutine returns once the program's handlers have run and one has returned.
constexpr DWORD kHandlersReturned = 1;

// The program's file name is ASCII.
std::wstring Wide(const char* text) {
    std::wstring wide;
    for (; *text; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

// The ids of the running processes whose file name is `name`.
std::vector<DWORD> ProcessesNamed(const std::wstring& name) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// The ids of the running processes that this one started.
std::vector<DWORD> OwnChildren() {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// Where the module that holds `ours` (an address in this process) is loaded in process `pid`, as
// the same address there; null when that process has no such module.
void* SameAddressIn(DWORD pid, void* ours) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(ours), &module) ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0)
        return nullptr;
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    const std::wstring name = slash ? slash + 1 : path;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    void* theirs = nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szModule, name.c_str()) == 0) {
            theirs = entry.modBaseAddr + (static_cast<BYTE*>(ours) - reinterpret_cast<BYTE*>(module));
            break;
        }
    }
    CloseHandle(snapshot);
    return theirs;
}

// The event on a new thread of the program at CtrlRoutine, as the console delivers it. For a close,
// the console then ends the program once that thread is done, whatever the handler answered (or
// once its time limit is over, which is not copied here: the program's time to stop is a figure).
bool DeliverAsTheConsoleDoes(DWORD pid, HANDLE program, DWORD event) {
    void* routine = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine"));
    void* there = routine ? SameAddressIn(pid, routine) : nullptr;
    if (!there) {
        std::printf("no CtrlRoutine in the program to deliver event %lu to\n", event);
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
    HANDLE thread =
        process ? CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(there),
                                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr)
                : nullptr;
    const DWORD error = GetLastError();
    if (process)
        CloseHandle(process);
    if (!thread) {
        std::printf("could not start the console's thread for event %lu in the program (error %lu)\n", event,
                    error);
        return false;
    }
    std::printf("delivered event %lu as the console does: a thread of the program at CtrlRoutine\n", event);
    // The thread ends when the handlers have returned, with CtrlRoutine's answer, or when the
    // program ends and takes it along, with the program's status.
    DWORD answer = 0;
    if (event == CTRL_CLOSE_EVENT && WaitForSingleObject(thread, kEndWaitMs) == WAIT_OBJECT_0 &&
        GetExitCodeThread(thread, &answer) && answer == kHandlersReturned) {
        TerminateProcess(program, STATUS_CONTROL_C_EXIT);
        std::printf("the program's handler returned: the program ended as the console ends it\n");
    }
    CloseHandle(thread);
    return true;
}

// Ctrl-Break as the console gives it: a handler that returns leaves the program running.
bool CtrlBreak(DWORD pid) {
    // Attached to the program's console, this process ignores the event itself: it is not in the
    // program's process group.
    FreeConsole();
    if (AttachConsole(pid)) {
        const BOOL sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
        const DWORD error = GetLastError();
        FreeConsole();
        if (sent) {
            std::printf("Ctrl-Break sent through the console (GenerateConsoleCtrlEvent)\n");
            return true;
        }
        std::printf("the console refused Ctrl-Break (GenerateConsoleCtrlEvent, error %lu)\n", error);
    } else {
        std::printf("could not attach to the program's console (error %lu)\n", GetLastError());
    }
    return DeliverAsTheConsoleDoes(pid, nullptr, CTRL_BREAK_EVENT);
}

bool EndSession(UINT how) {
    // Shutting down takes the privilege to; logging off does not.
    HANDLE token = nullptr;
    if (how != EWX_LOGOFF &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    const DWORD reason = SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED;
    if (!ExitWindowsEx(how, reason)) {
        std::printf("ExitWindowsEx failed (error %lu)\n", GetLastError());
        return false;
    }
    std::printf("ExitWindowsEx(%s) called\n", how == EWX_LOGOFF ? "EWX_LOGOFF" : "EWX_SHUTDOWN");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stop_sender PROGRAM.exe break|close|logoff|shutdown\n");
        return 2;
    }
    const std::vector<DWORD> found = ProcessesNamed(Wide(argv[1]));
    if (found.size() != 1) {
        std::printf("%zu processes named %s, not one\n", found.size(), argv[1]);
        return 1;
    }
    const DWORD pid = found.front();
    HANDLE program =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (!program) {
        std::printf("cannot watch process %lu (error %lu)\n", pid, GetLastError());
        return 1;
    }
    const std::string how = argv[2];
    const DWORD asked = GetTickCount();
    bool requested = false;
    if (how == "break")
        requested = CtrlBreak(pid);
    else if (how == "close")
        requested = DeliverAsTheConsoleDoes(pid, program, CTRL_CLOSE_EVENT);
    else if (how == "logoff")
        requested = EndSession(EWX_LOGOFF);
    else if (how == "shutdown")
        requested = EndSession(EWX_SHUTDOWN);
    else
        std::printf("no such request: %s\n", argv[2]);

    bool ended = false;
    if (requested && WaitForSingleObject(program, kEndWaitMs) == WAIT_OBJECT_0) {
        DWORD status = 0;
        GetExitCodeProcess(program, &status);
        std::printf("the program ended with status %lu, %lu ms after the request\n", status,
                    GetTickCount() - asked);
        ended = true;
    } else if (requested) {
        std::printf("the program still runs %lu ms after the request\n", kEndWaitMs);
    }
    CloseHandle(program);
    // What the request started (wineboot) has its own time limits; it must be gone before the test
    // looks for what was left running.
    for (DWORD child : OwnChildren()) {
        if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, child)) {
            WaitForSingleObject(process, kEndWaitMs);
            CloseHandle(process);
        }
    }
    std::fflush(stdout);
    return ended ? 0 : 1;
}
