// The Task Scheduler's definition of a daily study run (platform/TaskDefinition.h), read back the
// way the scheduler reads it: parsed as XML (a small strict parser below: elements, attributes,
// text, references, comments, nothing else), each element looked up where the schema puts it,
// and the action's command line split again by the rules of CommandLineToArgvW. The same on both
// systems; the Windows build also hands the definition to the real scheduler and the real splitter
// (study_schedule_win32_test.cpp).
#include "platform/TaskDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/CodePage.h"
#include "platform/StudySchedule.h"

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace
// below; with it a failed comparison shows the time as text and not as raw bytes.
void PrintTo(const StudyTime& time, std::ostream* out) { *out << FormatStudyTime(time); }

namespace {

using platform::Cp936ToUtf8;

// One node of the parsed tree, which owns its children by value. Text on both sides of a child is
// joined: <a>x<b/>y</a> gives "xy" for a.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text; // the character data directly inside, references undone
    std::vector<Element> children;
};

// Throws std::runtime_error on anything that is not well-formed.
class XmlReader {
public:
    // Keeps a reference and no copy, so the string must outlive the reader.
    explicit XmlReader(const std::string& xml) : m_xml(xml) {}

    // Reads the one root element with whatever may stand around it; a second root or stray text
    // leaves m_at short of the end and fails.
    Element Document() {
        SkipMisc();
        Element root = ReadElement();
        SkipMisc();
        if (m_at != m_xml.size())
            Fail("text after the root element");
        return root;
    }

private:
    // Being noreturn, it lets callers such as ReadName go on without a return for the failed case.
    // The byte it reports is where reading stopped.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(m_at));
    }
    // Looks ahead without moving. At the end of the input compare sees an empty rest, so the
    // answer is false and nothing is read out of range.
    bool Next(const std::string& text) const { return m_xml.compare(m_at, text.size(), text) == 0; }
    void Expect(const std::string& text) {
        if (!Next(text))
            Fail("expected " + text);
        m_at += text.size();
    }
    void SkipSpace() {
        while (m_at < m_xml.size() && std::string(" \t\r\n").find(m_xml[m_at]) != std::string::npos)
            ++m_at;
    }
    void SkipUntil(const std::string& end) {
        const std::size_t found = m_xml.find(end, m_at);
        if (found == std::string::npos)
            Fail("unterminated " + end);
        // Reading goes on just after the end mark.
        m_at = found + end.size();
    }
    // White space, comments and processing instructions (the XML declaration among them).
    void SkipMisc() {
        // Loops because space, comments and instructions may alternate in any order; it stops at
        // the first thing that is none of them, or at the end.
        for (;;) {
            SkipSpace();
            if (Next("<!--"))
                SkipUntil("-->");
            else if (Next("<?"))
                SkipUntil("?>");
            else
                return;
        }
    }
    std::string ReadName() {
        const std::size_t start = m_at;
        // Stops at whatever may follow a name, so <a/> gives "a" and leaves "/>" for ReadElement,
        // and version="1.2" leaves the equals sign for Expect.
        while (m_at < m_xml.size() && std::string(" \t\r\n/>=\"'<&").find(m_xml[m_at]) == std::string::npos)
            ++m_at;
        if (m_at == start)
            Fail("expected a name");
        return m_xml.substr(start, m_at - start);
    }
    // Character data up to `end` (not included), references undone.
    std::string ReadText(char end) {
        std::string text;
        // '<' ends the text whatever `end` is: raw in an attribute's value it is not allowed in
        // XML, and ReadElement then fails as it expects the closing quote.
        while (m_at < m_xml.size() && m_xml[m_at] != end && m_xml[m_at] != '<') {
            if (m_xml[m_at] != '&') {
                text += m_xml[m_at++];
                continue;
            }
            // A reference is undone once and its result not looked at again: &amp;lt; gives '&',
            // then "lt;" is copied as it stands, so the text is "&lt;".
            const std::size_t semicolon = m_xml.find(';', m_at);
            if (semicolon == std::string::npos)
                Fail("unterminated reference");
            const std::string name = m_xml.substr(m_at + 1, semicolon - m_at - 1);
            static const std::map<std::string, std::string> named = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
            if (named.count(name)) {
                text += named.at(name);
            } else if (name.size() > 1 && name[0] == '#') {
                // &#x41; has the name "#x41": the digits "41" are read in base 16 and give 65,
                // 'A'. &#65; gives the same in base 10.
                const bool hex = name[1] == 'x';
                const unsigned long cp = std::stoul(name.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
                platform::AppendUtf8(text, static_cast<std::uint32_t>(cp));
            } else {
                Fail("unknown reference &" + name + ";");
            }
            m_at = semicolon + 1;
        }
        return text;
    }
    // Reads one element from its '<' to just past its end. The first loop takes the attributes and
    // the second the content; a self-closing tag returns from the first with no text and no
    // children.
    Element ReadElement() {
        Expect("<");
        Element element;
        element.name = ReadName();
        for (;;) {
            SkipSpace();
            if (Next("/>")) {
                m_at += 2;
                return element;
            }
            if (Next(">")) {
                ++m_at;
                break;
            }
            const std::string attribute = ReadName();
            SkipSpace();
            Expect("=");
            SkipSpace();
            // At the end of the input the '\0' is neither quote, so a cut-off tag fails here and
            // m_xml is not read past its end.
            const char quote = m_at < m_xml.size() ? m_xml[m_at] : '\0';
            if (quote != '"' && quote != '\'')
                Fail("expected a quoted value");
            ++m_at;
            // emplace keeps the first value and reports false when the name is already there,
            // which XML forbids.
            if (!element.attributes.emplace(attribute, ReadText(quote)).second)
                Fail("attribute given twice");
            Expect(std::string(1, quote));
        }
        for (;;) {
            // Needed on each turn: at the end of the input ReadText would return nothing without
            // moving, and the loop would not end.
            if (m_at >= m_xml.size())
                Fail("unclosed <" + element.name + ">");
            // The longer marks are tried before the plain '<' because they start with it; a
            // comment would otherwise be read as an element named "!--".
            if (Next("<!--")) {
                SkipUntil("-->");
            } else if (Next("</")) {
                m_at += 2;
                if (ReadName() != element.name)
                    Fail("mismatched end of <" + element.name + ">");
                SkipSpace();
                Expect(">");
                return element;
            } else if (Next("<")) {
                // The call leaves m_at just past the child's end tag, so this loop carries on with
                // the parent's content. Nesting is as deep as the recursion.
                element.children.push_back(ReadElement());
            } else {
                element.text += ReadText('<');
            }
        }
    }

    const std::string& m_xml;
    // The next byte to read. It moves forward only and stays at or below the size of m_xml, which
    // the compare in Next needs.
    std::size_t m_at = 0;
};

// The children of `parent` named `name`.
std::vector<const Element*> Children(const Element& parent, const std::string& name) {
    // The pointers lead into parent.children, so they hold while the tree lives and that vector is
    // not changed.
    std::vector<const Element*> found;
    for (const Element& child : parent.children) {
        if (child.name == name)
            found.push_back(&child);
    }
    return found;
}

// The one element at `path` ("A/B/C", each step the only child of that name); fails the test and
// returns null otherwise.
const Element* At(const Element& root, const std::string& path) {
    const Element* element = &root;
    // For "A/B": start 0 finds the slash at 1 and gives "A"; start 2 finds none, so min gives 3
    // and the step is "B"; start becomes 4, past the size, and the loop ends.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        const std::vector<const Element*> found = Children(*element, step);
        if (found.size() != 1) {
            // ADD_FAILURE records the failure but does not leave the function, so callers must
            // still deal with the null.
            ADD_FAILURE() << path << ": " << found.size() << " <" << step << "> elements";
            return nullptr;
        }
        element = found.front();
        start = slash + 1;
    }
    return element;
}

std::string TextAt(const Element& root, const std::string& path) {
    const Element* element = At(root, path);
    return element ? element->text : "<missing>";
}

std::string AttributeAt(const Element& root, const std::string& path, const std::string& attribute) {
    const Element* element = At(root, path);
    // A missing element is reported by At; a missing attribute shows only through the returned
    // text.
    if (!element || !element->attributes.count(attribute))
        return "<missing>";
    return element->attributes.at(attribute);
}

// An xs:duration of hours and minutes (PT6H, PT10M, PT1H30M) in minutes; -1 for any other form.
long DurationMinutes(const std::string& text) {
    // The shortest form taken has four characters, such as PT6H; a bare "PT" names no length of
    // time.
    if (text.rfind("PT", 0) != 0 || text.size() < 4)
        return -1;
    long minutes = 0;
    std::size_t at = 2;
    // Each turn takes one number and its unit: PT1H30M adds 1 * 60, then 30, and gives 90.
    while (at < text.size()) {
        long n = 0;
        const std::size_t digits = at;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            n = n * 10 + (text[at] - '0');
        // Refuses a unit without a number (PTHM) and a number without a unit (PT30).
        if (at == digits || at >= text.size())
            return -1;
        if (text[at] == 'H')
            minutes += n * 60;
        else if (text[at] == 'M')
            minutes += n;
        else
            return -1;
        ++at;
    }
    return minutes;
}

// A command line split as CommandLineToArgvW does: the program's name up to its closing quote
// (backslashes are path separators there), then arguments separated by blanks, where 2n
// backslashes before a quote give n and the quote opens or closes a quoted part, 2n+1 give n and
// a quote, and backslashes before anything else stay as they are.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> argv;
    std::size_t at = 0;
    if (!line.empty() && line[0] == '"') {
        // Without a closing quote the rest of the line is the name: substr is cut at the end of
        // the line, and `at` is set there, so no arguments follow.
        const std::size_t close = line.find('"', 1);
        argv.push_back(line.substr(1, close - 1));
        at = close == std::string::npos ? line.size() : close + 1;
    } else {
        // min turns "no blank found" into the line's length, so a line of one word gives just the
        // program's name.
        at = std::min(line.find_first_of(" \t"), line.size());
        argv.push_back(line.substr(0, at));
    }
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        // Blanks are skipped before this check, so those at the end of the line do not make an
        // empty argument.
        if (at >= line.size())
            return argv;
        std::string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes. A bare pair of quotes still enters the
        // loop and gives an empty argument.
        while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
            // Backslashes are counted before anything is added, as what they mean depends on
            // whether a quote follows them.
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == '"') {
                // Three backslashes and a quote give 3 / 2 = 1 backslash and, the count being odd,
                // a literal quote; four give two backslashes, and the quote opens or closes a
                // part.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument += '"'; // "" inside quotes: a quote
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, '\\');
                // The character after the backslashes may be a blank that ends the argument, so it
                // is checked again before it is taken.
                if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t')))
                    argument += line[at++];
            }
        }
        argv.push_back(argument);
    }
}

// Takes the calendar's own numbers; std::tm counts years from 1900 and months from 0, so December
// 2026 is stored as 126 and 11. The fields not set here stay zero.
std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm moment {};
    moment.tm_year = year - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    return moment;
}

// "C:\Program Files\某 文件夹\orlapen.exe", as a user's Chinese folder with a space.
const std::string kProgram = Cp936ToUtf8("C:\\Program Files\\某 文件夹\\orlapen.exe");

// The current moment is passed in and not read from the clock, so the expected starts are fixed.
// The accounts mix characters that XML must escape with quotes and backslashes that the command
// line must, and each has to come out of both unchanged.
TEST(TaskDefinition, EachAccountGetsADailyRunOfItsOwnProgramAtItsTime) {
    const struct {
        const char* name;
        std::string account; // code page 936
        StudyTime time;
        std::tm now;
        std::string start;
    } cases[] = {
        {"later today", "zhangsan", {8, 0}, Moment(2026, 12, 17, 7, 59, 59), "2026-12-17T08:00:00"},
        {"the very minute: tomorrow", "张晓明", {8, 0}, Moment(2026, 12, 17, 8, 0, 0), "2026-12-18T08:00:00"},
        {"passed: tomorrow", "张 三", {6, 30}, Moment(2026, 12, 17, 6, 30, 1), "2026-12-18T06:30:00"},
        {"end of a month", "a\"b", {6, 15}, Moment(2026, 1, 31, 23, 30, 0), "2026-02-01T06:15:00"},
        {"end of the year", "back\\slash", {21, 59}, Moment(2026, 12, 31, 22, 0, 0), "2027-01-01T21:59:00"},
        {"leap day", "trailing\\", {0, 0}, Moment(2028, 2, 28, 12, 0, 0), "2028-02-29T00:00:00"},
        {"no leap day", "a\\\"b\\\\", {23, 59}, Moment(2027, 2, 28, 23, 59, 59), "2027-03-01T23:59:00"},
        {"midnight, just after", "R&D <组> 'x'", {23, 59}, Moment(2026, 6, 1, 0, 0, 0), "2026-06-01T23:59:00"},
        // 誠's second byte in code page 936 is a backslash.
        {"a backslash byte inside a character", "王誠", {12, 5}, Moment(2026, 3, 1, 12, 4, 0), "2026-03-01T12:05:00"},
        {"tab and spaces", "tab\there  two", {7, 7}, Moment(2026, 3, 1, 8, 0, 0), "2026-03-02T07:07:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = platform::DailyStudyTaskXml(c.account, c.time, kProgram, c.now);
        Element task;
        // If the parser throws, the assertion ends the whole test with the XML shown, and the
        // remaining cases do not run.
        ASSERT_NO_THROW(task = XmlReader(xml).Document()) << xml;
        EXPECT_EQ(task.name, "Task");
        // operator[] adds an empty string for a missing attribute, so its absence shows as a plain
        // mismatch.
        EXPECT_EQ(task.attributes["xmlns"], "http://schemas.microsoft.com/windows/2004/02/mit/task");
        EXPECT_EQ(task.attributes["version"], "1.2");

        // The count of all children is checked, not just of calendar triggers, so a second trigger
        // of another kind fails as well.
        ASSERT_EQ(At(task, "Triggers") ? At(task, "Triggers")->children.size() : 0u, 1u) << "one trigger";
        // The start must be later than `now`: 08:00 asked for at 07:59:59 is today, but at
        // 08:00:00 it is already tomorrow.
        EXPECT_EQ(TextAt(task, "Triggers/CalendarTrigger/StartBoundary"), c.start);
        EXPECT_EQ(TextAt(task, "Triggers/CalendarTrigger/Enabled"), "true");
        EXPECT_EQ(TextAt(task, "Triggers/CalendarTrigger/ScheduleByDay/DaysInterval"), "1");
        // Compared as minutes, so PT1H and PT60M would pass alike; the -1 for an unreadable
        // duration shows up in the failure.
        EXPECT_EQ(DurationMinutes(TextAt(task, "Triggers/CalendarTrigger/RandomDelay")),
                  platform::WINDOWS_RANDOM_DELAY.count());

        // Lets the scheduler make up for a start missed while the computer was off; the schema's
        // default is false.
        EXPECT_EQ(TextAt(task, "Settings/StartWhenAvailable"), "true");
        EXPECT_EQ(DurationMinutes(TextAt(task, "Settings/ExecutionTimeLimit")),
                  std::chrono::minutes(platform::WINDOWS_TIME_LIMIT).count());
        // A failed run's program waits for its icon to be seen: the next start must not wait for it.
        EXPECT_EQ(TextAt(task, "Settings/MultipleInstancesPolicy"), "Parallel");
        // The schema's default for both battery settings is true, so they have to be written out
        // for a laptop running on its battery.
        EXPECT_EQ(TextAt(task, "Settings/DisallowStartIfOnBatteries"), "false");
        EXPECT_EQ(TextAt(task, "Settings/StopIfGoingOnBatteries"), "false");
        EXPECT_EQ(TextAt(task, "Settings/Enabled"), "true");

        const Element* principal = At(task, "Principals/Principal");
        ASSERT_TRUE(principal);
        // An interactive token means the task runs in the user's own logon session, with no
        // password stored for it.
        EXPECT_EQ(TextAt(*principal, "LogonType"), "InteractiveToken");
        EXPECT_EQ(TextAt(*principal, "RunLevel"), "LeastPrivilege");
        EXPECT_TRUE(Children(*principal, "UserId").empty()) << "the registering user, named nowhere";
        // The scheduler ties the actions to a principal by this id, so the two attributes must
        // agree.
        EXPECT_EQ(AttributeAt(task, "Actions", "Context"), AttributeAt(task, "Principals/Principal", "id"));

        ASSERT_EQ(At(task, "Actions")->children.size(), 1u) << "one action";
        const std::string command = TextAt(task, "Actions/Exec/Command");
        EXPECT_EQ(command, "\"" + kProgram + "\"");
        const std::vector<std::string> argv = SplitCommandLine(command + " " + TextAt(task, "Actions/Exec/Arguments"));
        EXPECT_EQ(argv, (std::vector<std::string>{kProgram, "--unattended", Cp936ToUtf8(c.account)}));

        // Wine's scheduler writes RegistrationInfo back without escaping it: nothing of the
        // account's goes there, and the time is there twice.
        const std::string description = TextAt(task, "RegistrationInfo/Description");
        EXPECT_NE(description.find(FormatStudyTime(c.time)), std::string::npos) << description;
        EXPECT_EQ(description.find_first_of("&<>"), std::string::npos) << description;
        EXPECT_EQ(TextAt(task, "RegistrationInfo/Documentation"), "orlapen-daily-study " + FormatStudyTime(c.time));

        // Closes the circle: the reader must find in the generated XML the same time the writer
        // was given.
        EXPECT_EQ(platform::StudyTimeOfTaskXml(xml), c.time) << "read back from the trigger";
    }
}

TEST(TaskDefinition, TextXmlCannotCarryGivesNoDefinition) {
    const std::tm now = Moment(2026, 12, 17, 9, 0, 0);
    // The bell and escape characters are not allowed in XML 1.0, not even as numeric references,
    // so the function refuses with an empty string.
    EXPECT_TRUE(platform::DailyStudyTaskXml("bell\a", {8, 0}, kProgram, now).empty());
    EXPECT_TRUE(platform::DailyStudyTaskXml("esc\x1b[0m", {8, 0}, kProgram, now).empty());
    EXPECT_TRUE(platform::DailyStudyTaskXml("zhangsan", {8, 0}, "C:\\a\"b\\orlapen.exe", now).empty())
        << "a quote in the program's path could end its quoted name";
    // The same time and moment with plain text do give a definition, so the refusals above come
    // from the text alone.
    EXPECT_FALSE(platform::DailyStudyTaskXml("zhangsan", {8, 0}, kProgram, now).empty());
}

// What the schedulers give back: Windows keeps the definition as registered (here as its own
// export shows it, UTF-16 declaration and all); Wine 8 keeps RegistrationInfo and Settings and
// writes <Triggers/> and an empty <Exec/> (recorded from its task file).
TEST(TaskDefinition, TheTimeIsReadBackFromTheTriggerOrFromTheDocumentationLine) {
    // Three different times stand here on purpose: 08:00 in the documentation line, 03:03 in a
    // boot trigger placed first, and 19:45 in the calendar trigger. Only reading the calendar
    // trigger gives the expected result.
    const std::string windows =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        "  <RegistrationInfo>\r\n    <Documentation>orlapen-daily-study 08:00</Documentation>\r\n"
        "    <URI>\\Orlapen\\zhangsan</URI>\r\n  </RegistrationInfo>\r\n"
        "  <Triggers>\r\n    <BootTrigger><StartBoundary>2020-01-01T03:03:00</StartBoundary></BootTrigger>\r\n"
        "    <CalendarTrigger>\r\n      <StartBoundary>2026-12-18T19:45:00</StartBoundary>\r\n"
        "      <Enabled>true</Enabled>\r\n      <RandomDelay>PT10M</RandomDelay>\r\n"
        "      <ScheduleByDay>\r\n        <DaysInterval>1</DaysInterval>\r\n      </ScheduleByDay>\r\n"
        "    </CalendarTrigger>\r\n  </Triggers>\r\n</Task>\r\n";
    // With <Triggers/> empty, the documentation line is what gives 06:30. The literal is in code
    // page 936, so the case below converts it before use.
    const std::string wine =
        "<!-- Task definition created by Wine -->\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo>\n    <Source>Orlapen</Source>\n"
        "    <Description>每天 06:30 由 Orlapen 自动学习此账号的课程</Description>\n"
        "    <Documentation>orlapen-daily-study 06:30</Documentation>\n  </RegistrationInfo>\n"
        "  <Triggers/>\n  <Principals>\n    <Principal>\n    </Principal>\n  </Principals>\n"
        "  <Actions>\n    <Exec/>\n  </Actions>\n</Task>\n";
    // The cases without a time cover the limits of both sources: a documentation line without the
    // "orlapen-daily-study" mark is not taken although it holds 08:00, hour 25 is out of range,
    // and a lone "8" is not a time.
    const struct {
        const char* name;
        std::string xml;
        std::optional<StudyTime> time;
    } cases[] = {
        {"Windows: the trigger, as the user may have moved it", windows, StudyTime{19, 45}},
        {"Wine: no trigger kept", Cp936ToUtf8(wine), StudyTime{6, 30}},
        {"a definition of ours", platform::DailyStudyTaskXml("x", {23, 1}, kProgram, Moment(2026, 1, 1, 0, 0, 0)),
         StudyTime{23, 1}},
        {"no trigger, no line of ours", "<Task><RegistrationInfo><Documentation>see 08:00</Documentation>"
                                        "</RegistrationInfo><Triggers/></Task>", std::nullopt},
        {"a trigger without a start", "<Task><Triggers><CalendarTrigger/></Triggers></Task>", std::nullopt},
        {"a start that is no time", "<Task><Triggers><CalendarTrigger><StartBoundary>2026-12-18T25:00:00"
                                    "</StartBoundary></CalendarTrigger></Triggers></Task>", std::nullopt},
        {"a line with no time", "<Task><Documentation>orlapen-daily-study 8</Documentation></Task>", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::StudyTimeOfTaskXml(c.xml), c.time);
    }
}

// Two users of one PC; the second's SID is the first's with a digit more, so that a name of one
// starts as a name of the other would.
const std::string kSids[] = {"S-1-5-21-1111-2222-3333-1001", "S-1-5-21-1111-2222-3333-10011"};

// Checks the escaping in both directions. A character that may not stand in a name becomes '%' and
// its hex code, so '/' gives %2F; '%' itself becomes %25, which keeps the account "%41" (%2541)
// apart from an escaped 'A'. Spaces are escaped at the ends only, and a dot only as the last
// character.
TEST(TaskDefinition, EachUsersAccountHasOneTaskNameThatGivesItBack) {
    const struct {
        std::string account; // code page 936
        std::string escaped; // UTF-8, as the name ends
    } cases[] = {
        {"zhangsan", "zhangsan"},
        {"张晓明", Cp936ToUtf8("张晓明")},
        {"王誠", Cp936ToUtf8("王誠")},
        {"11010519491231002X", "11010519491231002X"},
        {"mid dle.dot", "mid dle.dot"},
        {"a/b\\c:d*e?f\"g<h>i|j%k", "a%2Fb%5Cc%3Ad%2Ae%3Ff%22g%3Ch%3Ei%7Cj%25k"},
        {" lead", "%20lead"},
        {"trail ", "trail%20"},
        {" both ", "%20both%20"},
        {" ", "%20"},
        {"end.", "end%2E"},
        {"..", ".%2E"},
        {"tab\there", "tab%09here"},
        {"CON", "%43ON"},
        {"nul.txt", "%6Eul.txt"},
        {"Com1", "%43om1"},
        {"LPT9.x.y", "%4CPT9.x.y"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"%41", "%2541"},
        {"50%", "50%25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        // Both users take a turn as the owner. As one SID is the start of the other, this tries
        // the longer SID's name against the shorter and the other way round.
        for (std::size_t user = 0; user < 2; ++user) {
            const std::string& sid = kSids[user];
            const std::string& other = kSids[1 - user];
            SCOPED_TRACE(sid);
            const std::string name = platform::TaskNameOfAccount(sid, c.account);
            EXPECT_EQ(name, "Orlapen " + sid + " " + c.escaped);
            EXPECT_EQ(platform::AccountOfTaskName(sid, name), c.account);
            EXPECT_EQ(platform::AccountOfTaskName(other, name), std::nullopt) << "another user's task";
            // The same account under two users must give two names, or one user's task would
            // replace the other's.
            EXPECT_NE(platform::TaskNameOfAccount(other, c.account), name);
        }
        // The earlier form: the account alone, escaped the same way; no account of the new form.
        EXPECT_EQ(platform::EarlierTaskNameOfAccount(c.account), c.escaped);
        // The earlier form carries no SID, so reading it back needs the escaped account alone.
        EXPECT_EQ(platform::AccountOfEarlierTaskName(c.escaped), c.account);
        EXPECT_EQ(platform::AccountOfTaskName(kSids[0], c.escaped), std::nullopt) << "an earlier release's name";
    }
}

// A name is taken only if it is spelled just as the writer would spell it, so that one account
// cannot have two names.
TEST(TaskDefinition, NamesNoAccountHasAreNoAccounts) {
    const std::string& sid = kSids[0];
    const std::string ours = "Orlapen " + sid + " ";
    // Among these are broken escapes (%4, %zz), lower-case hex (%2f), a needless escape (%41bc is
    // "Abc") and characters left unescaped. %E5%BC is a three-byte UTF-8 character with its last
    // byte missing, and the final entry is an emoji, which code page 936 does not have.
    const std::vector<std::string> badAccounts = {"", "%", "%4", "%zz", "%2f", "%41bc", "a/b", "a\\b", " lead",
                                                  "end.", "CON", "%FF", "%E5%BC", "\xF0\x9F\x98\x80"};
    for (const std::string& account : badAccounts) {
        SCOPED_TRACE(account);
        EXPECT_EQ(platform::AccountOfEarlierTaskName(account), std::nullopt);
        EXPECT_EQ(platform::AccountOfTaskName(sid, ours + account), std::nullopt);
    }
    // Each entry misses the expected prefix in one way, such as another SID, a missing or doubled
    // blank, a small first letter or a backslash in place of the blank.
    const std::vector<std::string> foreign = {"Orlapen " + kSids[1] + " zhangsan", "Orlapen S-1-5-21-1111-2222-3333-100 zhangsan",
                                              "Orlapen " + sid, "Orlapen " + sid + "zhangsan", "orlapen " + sid + " zhangsan",
                                              "Orlapen  " + sid + " zhangsan", sid + " zhangsan", "zhangsan",
                                              "OtherUpdaterTaskUserS-1-5-21-1111-2222-3333-1001Core",
                                              "Orlapen\\" + sid + " zhangsan"};
    for (const std::string& name : foreign) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::AccountOfTaskName(sid, name), std::nullopt);
    }
    // The doubled blank is what the prefix would be with an empty SID, so the name fits it exactly
    // and must still be refused.
    EXPECT_EQ(platform::AccountOfTaskName("", "Orlapen  zhangsan"), std::nullopt) << "no SID, no user";
    EXPECT_EQ(platform::AccountOfTaskName("S-1 2", "Orlapen S-1 2 zhangsan"), std::nullopt) << "a SID has no space";
}

// Real Windows fills the principal's UserId as it registers a task with the interactive token;
// Wine writes the principal empty.
TEST(TaskDefinition, ATaskIsTheUsersUnlessItsPrincipalNamesAnother) {
    const std::string sid = kSids[0];
    const std::string user = Cp936ToUtf8("PC-1\\张三");
    // Puts `id` into the XML as it stands, without escaping, so it must hold no '&' or '<'.
    const auto withUser = [](const std::string& id) {
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\">\r\n  <Principals>\r\n"
               "    <Principal id=\"Author\">\r\n      <UserId>" + id + "</UserId>\r\n"
               "      <LogonType>InteractiveToken</LogonType>\r\n    </Principal>\r\n  </Principals>\r\n"
               "  <Actions Context=\"Author\"><Exec><Command>x</Command></Exec></Actions>\r\n</Task>\r\n";
    };
    // A principal that names nobody counts as the user's. One that does must match as a whole,
    // letter case aside: the SID ending in 100 is the start of the user's own and still does not
    // count, and a bare name matches the part after the backslash, while another domain before it
    // does not.
    const struct {
        const char* name;
        std::string xml;
        bool users;
    } cases[] = {
        {"Wine: an empty principal", "<Task><Principals>\n    <Principal>\n    </Principal>\n  </Principals></Task>", true},
        {"no principal at all", "<Task><Settings/></Task>", true},
        {"a definition of ours, as registered", platform::DailyStudyTaskXml("x", {8, 0}, kProgram, Moment(2026, 1, 1, 0, 0, 0)),
         true},
        {"an empty UserId", withUser(" "), true},
        {"the user's SID", withUser(sid), true},
        {"the SID in small letters", withUser("s-1-5-21-1111-2222-3333-1001"), true},
        {"DOMAIN\\name", withUser(user), true},
        {"in other letter case", withUser(Cp936ToUtf8("pc-1\\张三")), true},
        {"the name alone", withUser(Cp936ToUtf8("张三")), true},
        {"another user's SID", withUser(kSids[1]), false},
        {"a SID that starts alike", withUser("S-1-5-21-1111-2222-3333-100"), false},
        {"another user", withUser(Cp936ToUtf8("PC-1\\李四")), false},
        {"another domain's user of the same name", withUser(Cp936ToUtf8("CORP\\张三")), false},
        {"another name alone", withUser("zhangsan"), false},
        {"the system", withUser("S-1-5-18"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::TaskXmlIsUsers(c.xml, sid, user), c.users);
    }
}

} // namespace
