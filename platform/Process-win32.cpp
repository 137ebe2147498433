#include "platform/Process.h"

#include <cstdio>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "platform/WideText-win32.h"

namespace platform {
namespace {

// One argument as the C runtime's parser (and CommandLineToArgvW) will split it back out: quoted
// when it holds white space or a quote, backslashes doubled only where they precede a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\'); // the closing quote must stay a quote
            break;
        }
        if (*it == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

} // namespace

ProcessId SpawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
    const std::wstring application = Widen(program);
    // The program's name is read up to the closing quote, backslashes and all (a path holds no
    // quote).
    std::wstring commandLine = L"\"" + application + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" " + QuoteArgument(Widen(argument));

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // No application name: the system looks for the command line's first word along its search
    // path.
    if (!CreateProcessW(searchPath ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "orlapen: cannot start %s: %s\n", program.c_str(),
                     SystemErrorText(GetLastError()).c_str());
        return -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

bool OpenInBrowser(const std::string& url) {
    // The shell may hand the address to a COM server; it asks for COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com))
        CoUninitialize();
    return result > 32;
}

std::string ExecutablePath() {
    std::wstring buffer(260, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return Narrow(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

ProcessId OwnProcessId() {
    return static_cast<ProcessId>(GetCurrentProcessId());
}

} // namespace platform
