// CRunLog: a record of every run on disk, so that what happened can still be read after the
// window is closed. Each run's lines are appended as UTF-8 to <dir>/YYYY-MM-DD.log (the day the
// run started; directory 0700, files 0600), below a line with the date, the time and the account.
// The lines are the task's log lines: a password never reaches them.
//
// A log that cannot be written costs one line on stderr per run and never stops the run.
//
// Threads: BeginRun on the worker at the start of a run; Append from whichever thread logs (the
// task calls it from AddLog). One lock inside.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

// A log line as the study task makes it: the local time of day as "[HH:MM:SS] ", then `text`.
std::string StampLogLine(const std::string& text);

class CRunLog {
public:
    static constexpr int KEEP_DAYS = 30;

    // `dir`: where the day files go, typically StateDir() + "/logs". Opens nothing yet.
    explicit CRunLog(std::string dir);
    ~CRunLog();
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    const std::string& Dir() const { return m_strDir; }

    // Deletes the day files older than KEEP_DAYS days before `now`; other files stay.
    void DeleteOldLogs(std::time_t now);

    // Starts a run's record in the file of `now`'s day. Text in code page 936.
    void BeginRun(const std::string& account, std::time_t now);
    // One log line, as the task keeps it ("[HH:MM:SS] text"), code page 936.
    void Append(const std::string& line);
    // The record of a run that never started (no password to sign in with, the account studying
    // elsewhere): its heading, then `text` as a stamped line, which is returned.
    std::string RecordNoRun(const std::string& account, const std::string& text);

private:
    void WriteLocked(const std::string& cp936Line);
    void ReportLocked(const std::string& what, int error);

    std::mutex m_lock;
    std::string m_strDir;
    std::FILE* m_file = nullptr;
    bool m_bReported = false; // this run's one stderr line is spent
};
