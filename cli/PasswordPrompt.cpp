#include "cli/PasswordPrompt.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

std::optional<std::string> ReadLine(std::FILE* in) {
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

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

std::optional<std::string> ReadPassword(const std::string& promptUtf8) {
    if (!isatty(STDIN_FILENO))
        return ReadLine(stdin);
    std::fputs(promptUtf8.c_str(), stderr);
    std::fflush(stderr);
    CEchoOff quiet(STDIN_FILENO);
    return ReadLine(stdin);
}
