#include "platform/SystemdUnits.h"

#include <cstdio>

#include "platform/CodePage.h"

namespace platform {
namespace {

bool IsKept(unsigned char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           (c == '.' && !first);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A word of ExecStart: quoted, with what systemd would otherwise expand or split taken literally.
std::string QuotedExecWord(const std::string& word) {
    std::string quoted = "\"";
    for (char c : word) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '%':
            quoted += "%%";
            break;
        case '$':
            quoted += "$$";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

std::string SystemdInstanceName(const std::string& account) {
    const std::string utf8 = Cp936ToUtf8(account);
    std::string name;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '/') {
            name += '-';
        } else if (IsKept(c, i == 0)) {
            name += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            name += escaped;
        }
    }
    return name;
}

std::optional<std::string> AccountOfInstance(const std::string& instance) {
    std::string utf8;
    for (std::size_t i = 0; i < instance.size(); ++i) {
        const char c = instance[i];
        if (c == '-') {
            utf8 += '/';
        } else if (c == '\\') {
            if (instance.compare(i, 2, "\\x") != 0 || i + 4 > instance.size())
                return std::nullopt;
            const int high = HexValue(instance[i + 2]);
            const int low = HexValue(instance[i + 3]);
            if (high < 0 || low < 0)
                return std::nullopt;
            utf8 += static_cast<char>(high * 16 + low);
            i += 3;
        } else if (IsKept(static_cast<unsigned char>(c), i == 0)) {
            utf8 += c;
        } else {
            return std::nullopt;
        }
    }
    if (utf8.empty())
        return std::nullopt;
    return Utf8ToCp936(utf8);
}

std::string TimerDropIn(StudyTime time) {
    return "# Written by Orlapen: the time of day of this account's daily study run.\n"
           "[Timer]\n"
           "OnCalendar=\n"
           "OnCalendar=*-*-* " +
           FormatStudyTime(time) + ":00\n";
}

std::string ServiceDropIn(const std::string& program) {
    return "# Written by Orlapen: the program that studies this account unattended.\n"
           "[Service]\n"
           "ExecStart=\n"
           "ExecStart=" +
           QuotedExecWord(program) + " --unattended %I\n";
}

std::optional<StudyTime> DailyTimeOfTimersCalendar(const std::string& property) {
    static const std::string KEY = "OnCalendar=";
    const std::size_t at = property.find(KEY);
    if (at == std::string::npos || property.find(KEY, at + 1) != std::string::npos)
        return std::nullopt;
    // "*-*-* HH:MM:00" is what a fixed daily time normalises to.
    static const std::string DAILY = "*-*-* ";
    const std::size_t from = at + KEY.size();
    if (property.compare(from, DAILY.size(), DAILY) != 0)
        return std::nullopt;
    const std::string clock = property.substr(from + DAILY.size(), 8);
    if (clock.size() != 8 || clock.compare(5, 3, ":00") != 0)
        return std::nullopt;
    const std::size_t end = from + DAILY.size() + 8;
    if (end < property.size() && property[end] != ' ' && property[end] != ';')
        return std::nullopt;
    return ParseStudyTime(clock.substr(0, 5));
}

} // namespace platform
