#include "platform/Terminal.h"

#include <algorithm>
#include <io.h>

#include <windows.h>

#include "platform/StopRequests.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

HANDLE HandleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Echo and line editing are switched off for the lifetime of this object and restored on every
// way out; Ctrl-C stays a stop request (processed input) rather than a character.
class CRawInput {
public:
    explicit CRawInput(HANDLE console) : m_console(console) {
        if (GetConsoleMode(console, &m_saved)) {
            const DWORD raw = (m_saved | ENABLE_PROCESSED_INPUT) & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
            m_bActive = SetConsoleMode(console, raw) != 0;
        }
    }
    ~CRawInput() {
        if (m_bActive)
            SetConsoleMode(m_console, m_saved);
    }
    CRawInput(const CRawInput&) = delete;
    CRawInput& operator=(const CRawInput&) = delete;

private:
    HANDLE m_console;
    DWORD m_saved = 0;
    bool m_bActive = false;
};

// The characters typed (key presses with a character), taken from the console's input records
// once they are there, so that the wait can look at stop requests in between: a read that the
// system would hold until the line end could outlast Ctrl-C (Wine's does).
constexpr DWORD kStopCheckMs = 100;

// The console output mode that reads escape sequences (Windows 10 1511 and later).
constexpr DWORD kVirtualTerminalProcessing = 0x0004;

} // namespace

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    // The NUL device passes _isatty; only a console has a console mode.
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

bool CanRedrawLine(std::FILE* stream) {
    const HANDLE console = HandleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    // Older consoles refuse the mode; it stays on for the rest of the program's life otherwise.
    return (mode & kVirtualTerminalProcessing) != 0 ||
           SetConsoleMode(console, mode | kVirtualTerminalProcessing) != 0;
}

std::optional<std::string> ReadLineUnechoed(std::string_view promptUtf8) {
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    bool ended = false; // a line end came
    {
        CRawInput raw(console);
        WriteText(stderr, promptUtf8);
        INPUT_RECORD records[64];
        while (!ended && StopRequest() == 0) {
            const DWORD wait = WaitForSingleObject(console, kStopCheckMs);
            if (wait == WAIT_TIMEOUT)
                continue;
            DWORD n = 0;
            if (wait != WAIT_OBJECT_0 || !ReadConsoleInputW(console, records, 64, &n) || n == 0)
                break; // the console went away: input ended
            for (DWORD i = 0; i < n && !ended; ++i) {
                const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
                if (records[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0)
                    continue;
                const wchar_t c = key.uChar.UnicodeChar;
                for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1) && !ended; ++repeat) {
                    if (c == L'\r' || c == L'\n')
                        ended = true;
                    else if (c == L'\b') {
                        if (!line.empty())
                            line.pop_back();
                    } else
                        line.push_back(c);
                }
            }
        }
        SecureZeroMemory(records, sizeof records);
    }
    // The typed line end was not shown either.
    std::fputs("\n", stderr);
    const bool nothing = line.empty() && !ended;
    std::string utf8 = Narrow(line);
    line.resize(line.capacity());
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    if (nothing)
        return std::nullopt;
    return utf8;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = HandleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        std::fflush(stream);
        return;
    }
    std::fflush(stream); // what the runtime holds goes first
    const std::wstring wide = Widen(std::string(utf8));
    DWORD written = 0;
    for (std::size_t done = 0; done < wide.size(); done += written) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return;
    }
}

} // namespace platform
