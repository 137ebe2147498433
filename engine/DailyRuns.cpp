#include "engine/DailyRuns.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/RunSummary.h"
#include "engine/StudyTask.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/UserDirs.h"

namespace {

constexpr std::uint64_t kMaxRecordBytes = 1024 * 1024;

struct OutcomeName {
    DailyOutcome outcome;
    const char* name; // in the record
    const char* text; // what the user reads, where the outcome says it all
};

const OutcomeName kOutcomes[] = {
    {DailyOutcome::Done, "done", ""},
    {DailyOutcome::Unfinished, "unfinished", ""},
    {DailyOutcome::Refused, "refused", "未登录：网站拒绝了保存的密码"},
    {DailyOutcome::NoPassword, "no-password", "未登录：没有保存的密码"},
    {DailyOutcome::SiteDown, "site-down", "网站无法访问，明天再试"},
    {DailyOutcome::Busy, "busy", "正在另一个 Orlapen 程序中学习，本次未开始"},
    {DailyOutcome::Stopped, "stopped", "学习已停止"},
};

const OutcomeName& Find(DailyOutcome outcome) {
    for (const OutcomeName& o : kOutcomes) {
        if (o.outcome == outcome)
            return o;
    }
    return kOutcomes[0];
}

std::optional<DailyOutcome> OutcomeNamed(const std::string& name) {
    for (const OutcomeName& o : kOutcomes) {
        if (name == o.name)
            return o.outcome;
    }
    return std::nullopt;
}

// '%', tab, CR and LF as %XX, so that a field never splits a line or another field.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        char* end = nullptr;
        const std::string hex = text.substr(i + 1, 2);
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::string Stamp(std::time_t when) {
    std::tm local {};
    platform::LocalTime(when, local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<std::time_t> Unstamp(const std::string& text) {
    std::tm local {};
    char tail = 0;
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &local.tm_year, &local.tm_mon,
                                         &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &tail) != 6)
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    const std::tm asWritten = local;
    const std::time_t when = std::mktime(&local);
    // mktime moves a 13th month or a 61st minute into a real time: such a stamp is not ours.
    if (when == static_cast<std::time_t>(-1) || local.tm_year != asWritten.tm_year || local.tm_mon != asWritten.tm_mon ||
        local.tm_mday != asWritten.tm_mday || local.tm_min != asWritten.tm_min || local.tm_sec != asWritten.tm_sec)
        return std::nullopt;
    return when;
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find(separator, from);
        fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return fields;
        from = at + 1;
    }
}

std::string RecordLine(const DailyRun& run) {
    return Stamp(run.when) + "\t" + Find(run.outcome).name + "\t" + Escape(platform::Cp936ToUtf8(run.account)) + "\t" +
           Escape(platform::Cp936ToUtf8(run.text)) + "\n";
}

std::optional<DailyRun> ParseLine(const std::string& line) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 4)
        return std::nullopt;
    const auto when = Unstamp(fields[0]);
    const auto outcome = OutcomeNamed(fields[1]);
    const auto account = Unescape(fields[2]);
    const auto text = Unescape(fields[3]);
    if (!when || !outcome || !account || !text || account->empty())
        return std::nullopt;
    return DailyRun{*when, *outcome, platform::Utf8ToCp936(*account), platform::Utf8ToCp936(*text)};
}

std::string Hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    return hex;
}

std::string RefusedMark(const std::string& stateDir, const std::string& site, const std::string& account) {
    return stateDir + "/refused/" + Hex(site + "\n" + account);
}

std::string NoticeFile(const std::string& stateDir, const std::string& account) {
    return stateDir + "/notices/" + Hex(account);
}

// The reason inside the line that says what to do.
std::string WhyNotSignedIn(DailyOutcome outcome) {
    return outcome == DailyOutcome::Refused ? "网站拒绝了保存的密码" : "没有保存的密码";
}

} // namespace

bool NeedsTheUser(DailyOutcome outcome) {
    return outcome == DailyOutcome::Refused || outcome == DailyOutcome::NoPassword;
}

DailyRun DailyRunOfTask(const CStudyTask& task, bool stopped, std::time_t when) {
    DailyRun run{when, DailyOutcome::Done, task.m_strAccount, {}};
    if (stopped)
        run.outcome = DailyOutcome::Stopped;
    else if (!task.LastRunSignedIn())
        run.outcome = task.LastRunRefused() ? DailyOutcome::Refused : DailyOutcome::SiteDown;
    else if (!task.LastRunComplete())
        run.outcome = DailyOutcome::Unfinished;
    switch (run.outcome) {
    case DailyOutcome::Done:
        run.text = task.m_courses.empty() ? std::string("没有需要学习的课程")
                                          : std::to_string(task.m_courses.size()) + " 门课程已全部完成";
        break;
    case DailyOutcome::Unfinished:
        run.text = RunSummary(task.m_log);
        break;
    default:
        run.text = Find(run.outcome).text;
    }
    return run;
}

DailyRun DailyRunNotStarted(const std::string& account, DailyOutcome outcome, std::time_t when) {
    return {when, outcome, account, Find(outcome).text};
}

CDailyRecord::CDailyRecord(std::string logDir)
    : m_strFile(logDir.empty() ? std::string() : std::move(logDir) + "/daily-runs.txt") {}

bool CDailyRecord::Add(const DailyRun& run) {
    if (m_strFile.empty())
        return false;
    const std::string dir = m_strFile.substr(0, m_strFile.rfind('/'));
    if (!platform::MakePrivateDirs(dir))
        return false;
    const std::string line = RecordLine(run);
    std::vector<std::string> lines = Split(platform::ReadWholeFile(m_strFile, kMaxRecordBytes).bytes, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() < MAX_RECORDS) {
        std::FILE* file = platform::AppendToPrivateFile(m_strFile);
        if (!file)
            return false;
        const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        return std::fclose(file) == 0 && written;
    }
    // Full: the oldest go, and the rest is written whole beside and renamed over.
    std::string kept;
    for (std::size_t i = lines.size() - (MAX_RECORDS - 1); i < lines.size(); ++i)
        kept += lines[i] + "\n";
    return platform::ReplaceFilePrivately(m_strFile, m_strFile + ".new", kept + line);
}

std::vector<DailyRun> CDailyRecord::ReadAll() const {
    std::vector<DailyRun> runs;
    if (m_strFile.empty())
        return runs;
    for (const std::string& line : Split(platform::ReadWholeFile(m_strFile, kMaxRecordBytes).bytes, '\n')) {
        if (auto run = ParseLine(line))
            runs.push_back(std::move(*run));
    }
    // Written in order; a clock set back could still disorder them.
    std::stable_sort(runs.begin(), runs.end(), [](const DailyRun& a, const DailyRun& b) { return a.when < b.when; });
    return runs;
}

std::vector<DailyRun> CDailyRecord::Since(std::time_t since) const {
    std::vector<DailyRun> runs = ReadAll();
    std::erase_if(runs, [since](const DailyRun& run) { return run.when < since; });
    return runs;
}

std::optional<DailyRun> CDailyRecord::LastOf(const std::string& account) const {
    const std::vector<DailyRun> runs = ReadAll();
    const auto found =
        std::find_if(runs.rbegin(), runs.rend(), [&](const DailyRun& run) { return run.account == account; });
    if (found == runs.rend())
        return std::nullopt;
    return *found;
}

std::string ShortDateTime(std::time_t when) {
    std::tm local {};
    platform::LocalTime(when, local);
    char text[80];
    std::snprintf(text, sizeof text, "%d月%d日 %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

std::string DailyRunLine(const DailyRun& run) {
    return ShortDateTime(run.when) + " 自动学习 " + run.account + "：" + run.text;
}

std::vector<std::string> DailyRunLines(const std::vector<DailyRun>& runs) {
    std::vector<std::string> lines;
    // First what the user must do: for each account whose newest run could not sign in for want
    // of a password the site takes.
    std::vector<std::string> accounts;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (std::find(accounts.begin(), accounts.end(), run->account) != accounts.end())
            continue;
        accounts.push_back(run->account);
        if (NeedsTheUser(run->outcome))
            lines.push_back("自动学习 " + run->account + " 未登录（" + WhyNotSignedIn(run->outcome) +
                            "）：请重新输入密码并开始学习");
    }
    std::reverse(lines.begin(), lines.end());
    for (const DailyRun& run : runs)
        lines.push_back(DailyRunLine(run));
    return lines;
}

bool StoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account) {
    return !stateDir.empty() && platform::FileExists(RefusedMark(stateDir, site, account));
}

void MarkStoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account) {
    if (stateDir.empty() || !platform::MakePrivateDirs(stateDir + "/refused"))
        return;
    platform::CreatePrivateFile(RefusedMark(stateDir, site, account));
}

void ClearStoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account) {
    if (!stateDir.empty())
        platform::RemoveFile(RefusedMark(stateDir, site, account));
}

std::time_t LastWindowOpen(const std::string& stateDir) {
    if (stateDir.empty())
        return 0;
    const std::string text = platform::ReadWholeFile(stateDir + "/window-opened", 32).bytes;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && value > 0 ? static_cast<std::time_t>(value) : 0;
}

void NoteWindowOpen(const std::string& stateDir, std::time_t now) {
    if (stateDir.empty() || !platform::MakePrivateDirs(stateDir))
        return;
    const std::string file = stateDir + "/window-opened";
    platform::ReplaceFilePrivately(file, file + ".new", std::to_string(static_cast<long long>(now)) + "\n");
}

void NoteDailyRunStart(const std::string& stateDir, const std::string& account, const DailyRunStamp& stamp) {
    if (stateDir.empty() || !platform::MakePrivateDirs(stateDir + "/notices"))
        return;
    const std::string file = NoticeFile(stateDir, account);
    // Written whole beside and renamed over, so that a reader never sees half a stamp; the file
    // beside is this process's own, as two runs of an account may start together.
    platform::ReplaceFilePrivately(file, file + "." + std::to_string(stamp.process) + ".new",
                                   std::to_string(static_cast<long long>(stamp.started)) + " " +
                                       std::to_string(stamp.process) + "\n");
}

std::optional<DailyRunStamp> NewestDailyRun(const std::string& stateDir, const std::string& account) {
    if (stateDir.empty())
        return std::nullopt;
    const std::string text = platform::ReadWholeFile(NoticeFile(stateDir, account), 64).bytes;
    long long started = 0;
    long long process = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%lld %lld%c", &started, &process, &end) != 3 || end != '\n' || started <= 0)
        return std::nullopt;
    return DailyRunStamp{static_cast<std::time_t>(started), static_cast<std::int64_t>(process)};
}
