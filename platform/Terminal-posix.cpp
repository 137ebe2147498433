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

std::optional<std::string> ReadLineUnechoed() {
    CEchoOff quiet(STDIN_FILENO);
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

void ShowUtf8Output() {}

} // namespace platform
