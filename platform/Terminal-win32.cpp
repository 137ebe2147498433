#include "platform/Terminal.h"

#include <io.h>

#include <windows.h>

#include "platform/WideText-win32.h"

namespace platform {
namespace {

HANDLE HandleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Echo is switched off for the lifetime of this object and restored on every way out.
class CEchoOff {
public:
    explicit CEchoOff(HANDLE console) : m_console(console) {
        if (GetConsoleMode(console, &m_saved)) {
            const DWORD quiet = (m_saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT;
            m_bActive = SetConsoleMode(console, quiet) != 0;
        }
    }
    ~CEchoOff() {
        if (m_bActive)
            SetConsoleMode(m_console, m_saved);
    }
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

private:
    HANDLE m_console;
    DWORD m_saved = 0;
    bool m_bActive = false;
};

} // namespace

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    // The NUL device passes _isatty; only a console has a console mode.
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

std::optional<std::string> ReadLineUnechoed() {
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    bool ended = false; // a line end came
    {
        CEchoOff quiet(console);
        wchar_t buffer[256];
        DWORD n = 0;
        // Ctrl-C makes the read return with nothing (the stop handler has the request by then).
        while (!ended && ReadConsoleW(console, buffer, 256, &n, nullptr) && n > 0) {
            for (DWORD i = 0; i < n && !ended; ++i) {
                if (buffer[i] == L'\n')
                    ended = true;
                else
                    line.push_back(buffer[i]);
            }
        }
        SecureZeroMemory(buffer, sizeof buffer);
    }
    // The typed line end was not shown either.
    std::fputs("\n", stderr);
    if (!line.empty() && line.back() == L'\r')
        line.pop_back();
    const bool nothing = line.empty() && !ended;
    std::string utf8 = Narrow(line);
    line.resize(line.capacity());
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    if (nothing)
        return std::nullopt;
    return utf8;
}

void ShowUtf8Output() {
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace platform
