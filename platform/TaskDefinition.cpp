#include "platform/TaskDefinition.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/StudySchedule.h"

namespace platform {
namespace {

constexpr std::string_view kDocumentationMark = "orlapen-daily-study ";
constexpr std::string_view kTaskNameMark = "Orlapen ";

// The text of an element: markup characters as references; tab and line ends as character
// references, so that no parser folds them. False when `text` holds a character XML 1.0 cannot
// carry at all.
bool AppendXmlText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            out += c;
        }
    }
    return true;
}

// One argument in quotes, as CommandLineToArgvW and the C runtime split it back out: a quote is
// preceded by a backslash, and backslashes are doubled where a quote follows them (the closing
// one included). UTF-8 holds no quote or backslash inside a multibyte character.
std::string QuotedArgument(std::string_view argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// The next moment at `time` after `now`, as the schema's local dateTime (no zone).
std::string NextStart(StudyTime time, const std::tm& now) {
    using namespace std::chrono;
    const year_month_day today{year{now.tm_year + 1900}, month{static_cast<unsigned>(now.tm_mon + 1)},
                               day{static_cast<unsigned>(now.tm_mday)}};
    const int nowSeconds = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec;
    const bool passed = time.hour * 3600 + time.minute * 60 <= nowSeconds;
    const year_month_day start{sys_days{today} + days{passed ? 1 : 0}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00", static_cast<int>(start.year()),
                  static_cast<unsigned>(start.month()), static_cast<unsigned>(start.day()), time.hour % 100,
                  time.minute % 100);
    return text;
}

bool IsDeviceName(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string base(name.substr(0, dot));
    for (char& c : base)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : plain) {
        if (base == device)
            return true;
    }
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f || std::string_view("%\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xf];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text between the first <name> (or <name ...>) at or after `from` and its </name>; empty
// when there is none.
std::optional<std::string_view> ElementText(std::string_view xml, std::string_view name,
                                            std::size_t from = 0) {
    const std::string open = "<" + std::string(name);
    for (std::size_t at = xml.find(open, from); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= xml.size() || std::string_view(">/ \t\r\n").find(xml[after]) == std::string_view::npos)
            continue; // a longer name that starts the same
        const std::size_t start = xml.find('>', after);
        if (start == std::string_view::npos || xml[start - 1] == '/')
            return std::nullopt;
        const std::size_t end = xml.find("</" + std::string(name) + ">", start);
        if (end == std::string_view::npos)
            return std::nullopt;
        return xml.substr(start + 1, end - start - 1);
    }
    return std::nullopt;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Equal but for the letter case of A-Z (Windows compares user names and SIDs so; what else the
// names hold is compared as it is).
bool SameLettersIgnoringCase(std::string_view a, std::string_view b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

} // namespace

std::string DailyStudyTaskXml(const std::string& account, StudyTime time, const std::string& program,
                              const std::tm& nowLocal) {
    if (program.find('"') != std::string::npos)
        return {};
    const std::string clock = FormatStudyTime(time);
    std::string xml = "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                      "  <RegistrationInfo>\n"
                      "    <Source>Orlapen</Source>\n"
                      "    <Description>";
    AppendXmlText(xml, Cp936ToUtf8("每天 " + clock + " 由 Orlapen 自动学习此账号的课程"));
    xml += "</Description>\n"
           "    <Documentation>";
    xml += std::string(kDocumentationMark) + clock;
    xml += "</Documentation>\n"
           "  </RegistrationInfo>\n"
           "  <Triggers>\n"
           "    <CalendarTrigger>\n"
           "      <Enabled>true</Enabled>\n"
           "      <StartBoundary>";
    xml += NextStart(time, nowLocal);
    xml += "</StartBoundary>\n"
           "      <RandomDelay>PT";
    xml += std::to_string(WINDOWS_RANDOM_DELAY.count());
    xml += "M</RandomDelay>\n"
           "      <ScheduleByDay>\n"
           "        <DaysInterval>1</DaysInterval>\n"
           "      </ScheduleByDay>\n"
           "    </CalendarTrigger>\n"
           "  </Triggers>\n"
           "  <Principals>\n"
           "    <Principal id=\"Author\">\n"
           "      <LogonType>InteractiveToken</LogonType>\n"
           "      <RunLevel>LeastPrivilege</RunLevel>\n"
           "    </Principal>\n"
           "  </Principals>\n"
           "  <Settings>\n"
           "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n"
           "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
           "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
           "    <StartWhenAvailable>true</StartWhenAvailable>\n"
           "    <ExecutionTimeLimit>PT";
    xml += std::to_string(WINDOWS_TIME_LIMIT.count());
    xml += "H</ExecutionTimeLimit>\n"
           "    <Enabled>true</Enabled>\n"
           "  </Settings>\n"
           "  <Actions Context=\"Author\">\n"
           "    <Exec>\n"
           "      <Command>";
    if (!AppendXmlText(xml, "\"" + program + "\""))
        return {};
    xml += "</Command>\n"
           "      <Arguments>";
    if (!AppendXmlText(xml, "--unattended " + QuotedArgument(Cp936ToUtf8(account))))
        return {};
    xml += "</Arguments>\n"
           "    </Exec>\n"
           "  </Actions>\n"
           "</Task>\n";
    return xml;
}

std::string EarlierTaskNameOfAccount(const std::string& account) {
    const std::string text = Cp936ToUtf8(account);
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool atEdge = i == 0 || i + 1 == text.size();
        if (NeedsEscape(c) || (c == ' ' && atEdge) || (c == '.' && i + 1 == text.size()) ||
            (i == 0 && IsDeviceName(text)))
            AppendEscaped(name, c);
        else
            name += static_cast<char>(c);
    }
    return name;
}

std::optional<std::string> AccountOfEarlierTaskName(const std::string& name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            text += name[i];
            continue;
        }
        if (i + 2 >= name.size() || HexValue(name[i + 1]) < 0 || HexValue(name[i + 2]) < 0)
            return std::nullopt;
        text += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
        i += 2;
    }
    // Only the one name each account has: what code page 936 lacks, or a byte escaped that need
    // not be, is no account's.
    std::string account = Utf8ToCp936(text);
    if (account.empty() || Cp936ToUtf8(account) != text || EarlierTaskNameOfAccount(account) != name)
        return std::nullopt;
    return account;
}

std::string TaskNameOfAccount(const std::string& sid, const std::string& account) {
    return std::string(kTaskNameMark) + sid + " " + EarlierTaskNameOfAccount(account);
}

std::optional<std::string> AccountOfTaskName(const std::string& sid, const std::string& name) {
    // A SID has no space; one that did could make two users' names alike.
    if (sid.empty() || sid.find(' ') != std::string::npos)
        return std::nullopt;
    const std::string start = std::string(kTaskNameMark) + sid + " ";
    if (!name.starts_with(start))
        return std::nullopt;
    return AccountOfEarlierTaskName(name.substr(start.size()));
}

bool TaskXmlIsUsers(const std::string& xml, const std::string& sid, const std::string& user) {
    const std::optional<std::string_view> principal = ElementText(xml, "Principal");
    const std::optional<std::string_view> named = principal ? ElementText(*principal, "UserId") : std::nullopt;
    const std::string_view userId = named ? Trimmed(*named) : std::string_view();
    if (userId.empty())
        return true;
    const std::size_t separator = user.rfind('\\');
    const std::string_view alone = separator == std::string::npos ? std::string_view(user)
                                                                   : std::string_view(user).substr(separator + 1);
    return SameLettersIgnoringCase(userId, sid) || SameLettersIgnoringCase(userId, user) ||
           (userId.find('\\') == std::string_view::npos && SameLettersIgnoringCase(userId, alone));
}

std::optional<StudyTime> StudyTimeOfTaskXml(const std::string& xml) {
    if (const auto trigger = ElementText(xml, "CalendarTrigger")) {
        if (const auto start = ElementText(*trigger, "StartBoundary")) {
            // YYYY-MM-DDTHH:MM:SS, perhaps with fractions or a zone after it.
            const std::string_view text = Trimmed(*start);
            if (text.size() >= 16 && text[10] == 'T')
                return ParseStudyTime(text.substr(11, 5));
            return std::nullopt;
        }
    }
    if (const auto note = ElementText(xml, "Documentation")) {
        const std::string_view text = Trimmed(*note);
        if (text.starts_with(kDocumentationMark))
            return ParseStudyTime(text.substr(kDocumentationMark.size()));
    }
    return std::nullopt;
}

} // namespace platform
