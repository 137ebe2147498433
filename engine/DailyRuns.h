// What the daily (unattended) runs did, kept so that nobody misses it: the window tells it the next
// time it opens, and `orlapen-cli --schedules` shows each account's last run. And the accounts
// whose stored password the site refused in a daily run: no daily run sends that password again
// (training sites lock an account after a few failed sign-ins) until the user has signed in with a
// password the site takes.
//
// Files, beside the run logs and the run locks:
// - <logs>/daily-runs.txt: one line per daily run, UTF-8,
//   "YYYY-MM-DD HH:MM:SS<TAB>OUTCOME<TAB>ACCOUNT<TAB>TEXT", oldest first; '%', tabs and line ends in
//   the account and the text are written as %XX. The newest MAX_RECORDS lines are kept. A line
//   that cannot be read is passed over.
// - <state>/refused/HEX: an empty file per site and account whose stored password was refused
//   (HEX: the site, a line end and the account, in hexadecimal, as the run locks are named).
// - <state>/window-opened: when the window last opened, for "since the window was last open".
// - <state>/notices/HEX: the start stamp of the account's newest daily run (HEX: the account in
//   hexadecimal), "TIME PROCESS"; a daily run whose stamp is no longer there leaves the screen to
//   the newer one.
//
// Text in code page 936. Any thread; the files are the only shared state, and a daily run of an
// account is one at a time (platform/RunLock.h). Nothing here throws; a file that cannot be
// written only means less is remembered.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

class CStudyTask;

enum class DailyOutcome {
    Done,       // signed in and every listed course reached 100 %
    Unfinished, // signed in, but a course did not finish or the list could not be read
    Refused,    // the site refused the stored password (or refused it before: not sent again)
    NoPassword, // no stored password to sign in with
    SiteDown,   // the sign-in could not be made: the site did not answer as it should
    Busy,       // the account was studying in another program: not started
    Stopped,    // stopped by a log-off, a shutdown or a signal
};

struct DailyRun {
    std::time_t when = 0;
    DailyOutcome outcome = DailyOutcome::Done;
    std::string account;
    std::string text; // what came of it, for the user: "3 门课程已全部完成", "未登录：网站拒绝了保存的密码"
};

// A failure that only the user can mend (a password to enter again).
bool NeedsTheUser(DailyOutcome outcome);

// What a finished task's last run came to, with its text; `stopped`: a stop request ended it.
DailyRun DailyRunOfTask(const CStudyTask& task, bool stopped, std::time_t when);
// The record of a run that never started: its outcome's own text.
DailyRun DailyRunNotStarted(const std::string& account, DailyOutcome outcome, std::time_t when);

class CDailyRecord {
public:
    static constexpr std::size_t MAX_RECORDS = 500;

    // `logDir`: the run logs' directory (StateDir() + "/logs"); empty when there is no state
    // directory: nothing is kept or read then.
    explicit CDailyRecord(std::string logDir);

    bool Add(const DailyRun& run);
    // The runs at or after `since`, oldest first.
    std::vector<DailyRun> Since(std::time_t since) const;
    // The account's newest run.
    std::optional<DailyRun> LastOf(const std::string& account) const;

private:
    std::vector<DailyRun> ReadAll() const;

    std::string m_strFile;
};

// One stamped pane line a run, newest last: "12月17日 08:04 自动学习 demo：3 门课程已全部完成". Before
// them, one line for each account whose newest run needs the user, saying what to do.
std::vector<std::string> DailyRunLines(const std::vector<DailyRun>& runs);
// "12月17日 08:04 自动学习 demo：TEXT" (local time).
std::string DailyRunLine(const DailyRun& run);
// "12月17日 08:04" (local time).
std::string ShortDateTime(std::time_t when);

// The refused-password mark. `stateDir`: StateDir().
bool StoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account);
void MarkStoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account);
// After a sign-in the site accepted: the daily runs may sign in again.
void ClearStoredPasswordRefused(const std::string& stateDir, const std::string& site, const std::string& account);

// When the window last opened (0: never), and noting that it opens now.
std::time_t LastWindowOpen(const std::string& stateDir);
void NoteWindowOpen(const std::string& stateDir, std::time_t now);

// Which daily run of an account is the newest, so that only its notice stays on screen.
struct DailyRunStamp {
    std::time_t started = 0;
    std::int64_t process = -1; // two runs started in the same second still differ
    bool operator==(const DailyRunStamp&) const = default;
};
// At a daily run's start: from now on it is the account's newest.
void NoteDailyRunStart(const std::string& stateDir, const std::string& account, const DailyRunStamp& stamp);
// The account's newest daily run; none when no run noted itself or the file cannot be read.
std::optional<DailyRunStamp> NewestDailyRun(const std::string& stateDir, const std::string& account);
