#include "engine/RunLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/UserDirs.h"

namespace {

std::string DayName(std::time_t when) {
    std::tm local {};
    platform::LocalTime(when, local);
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return name;
}

// "YYYY-MM-DD.log" to the local midnight that starts that day; -1 for any other name.
std::time_t DayOf(const std::string& name) {
    int year = 0, month = 0, day = 0;
    char tail[8] = {};
    if (name.size() != 14 || std::sscanf(name.c_str(), "%4d-%2d-%2d%7s", &year, &month, &day, tail) != 4 ||
        std::strcmp(tail, ".log") != 0)
        return -1;
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    // mktime moves a 13th month or a 32nd day into a real date: such a name is not ours.
    if (local.tm_year != year - 1900 || local.tm_mon != month - 1 || local.tm_mday != day)
        return -1;
    return start;
}

} // namespace

CRunLog::CRunLog(std::string dir) : m_strDir(std::move(dir)) {}

CRunLog::~CRunLog() {
    if (m_file)
        std::fclose(m_file);
}

void CRunLog::DeleteOldLogs(std::time_t now) {
    const std::time_t limit = now - static_cast<std::time_t>(KEEP_DAYS) * 24 * 60 * 60;
    for (const std::string& name : platform::ListDirectory(m_strDir)) {
        const std::time_t day = DayOf(name);
        // A day file whose whole day lies more than KEEP_DAYS days back.
        if (day != -1 && day + 24 * 60 * 60 <= limit)
            platform::RemoveFile(m_strDir + "/" + name);
    }
}

void CRunLog::BeginRun(const std::string& account, std::time_t now) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_bReported = false;
    const std::string path = m_strDir + "/" + DayName(now);
    if (!platform::MakePrivateDirs(m_strDir)) {
        ReportLocked(m_strDir, errno);
        return;
    }
    m_file = platform::AppendToPrivateFile(path);
    if (!m_file) {
        ReportLocked(path, errno);
        return;
    }
    std::tm local {};
    platform::LocalTime(now, local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    WriteLocked(std::string("=== ") + stamp + " 账号：" + account + " ===");
}

void CRunLog::Append(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file)
        WriteLocked(line);
}

void CRunLog::WriteLocked(const std::string& cp936Line) {
    const std::string utf8 = platform::Cp936ToUtf8(cp936Line) + "\n";
    // Flushed line by line: a run that is killed keeps what it had logged.
    if (std::fwrite(utf8.data(), 1, utf8.size(), m_file) != utf8.size() || std::fflush(m_file) != 0) {
        ReportLocked(m_strDir, errno);
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CRunLog::ReportLocked(const std::string& what, int error) {
    if (m_bReported)
        return;
    m_bReported = true;
    std::fprintf(stderr, "orlapen: %s %s (%s)\n", platform::Cp936ToUtf8("无法写入学习记录：").c_str(), what.c_str(),
                 std::strerror(error));
}

std::string StampLogLine(const std::string& text) {
    // "[%X] " as the C locale writes it. Spelled out, because the GUI toolkit switches the process
    // to the user's locale, where %X could come out as another format (and in UTF-8).
    char prefix[128] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (platform::LocalTime(now, local))
        std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    return prefix + text;
}

std::string CRunLog::RecordNoRun(const std::string& account, const std::string& text) {
    const std::string line = StampLogLine(text);
    BeginRun(account, std::time(nullptr));
    Append(line);
    return line;
}
