#include "platform/Terminal.h"

#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// Echo is switched off for the lifetime of this object and restored on every way out.
class CEchoOff {
public:
    explicit CEchoOff(int fd) : m_fd(fd) {
        if (tcgetattr(fd, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            m_bActive = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~CEchoOff() {
        if (m_bActive)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

private:
    int m_fd;
    termios m_saved {};
    bool m_bActive = false;
};

} // namespace

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool CanRedrawLine(std::FILE* stream) { return IsTerminal(stream); }

std::optional<std::string> ReadLineUnechoed(std::string_view promptUtf8) {
    CEchoOff quiet(STDIN_FILENO);
    WriteText(stderr, promptUtf8);
    std::string line;
    int c;
    // A stop signal ends the read: fgetc gives EOF with the read interrupted.
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

} // namespace platform
