// What the Windows Task Scheduler keeps of an account's daily study run (platform/StudySchedule.h),
// as text: the task's XML definition, the task's name, and the time read back from a registered
// task. Text routines alone, the same on every system so that both builds test them;
// StudySchedule-win32.cpp hands them to the Task Scheduler. Any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/StudyTime.h"

namespace platform {

// The task definition (Task Scheduler schema 1.2: Windows 7 and later) of `account`'s daily run at
// `time`, UTF-8 text without an XML declaration (the registration hands it over as UTF-16):
//  - a calendar trigger every day at `time`, with a random delay of up to WINDOWS_RANDOM_DELAY,
//    first due at the next `time` after `nowLocal` (local time, no zone), so that registering
//    never looks like a start that was missed;
//  - a start missed while the PC was off or asleep happens as soon as it can; batteries stop
//    nothing; a run still going after WINDOWS_TIME_LIMIT is ended; a start due while an earlier
//    one still runs starts all the same (Parallel): a failed run's program stays until its icon
//    is seen, and must not keep the next day's run from starting; the run lock keeps two runs of
//    one account from studying at once;
//  - the interactive token at least privilege: it runs only while the user is logged on, with the
//    user's own rights, and the scheduler keeps no password;
//  - the action: `program` (UTF-8, absolute) in quotes, with the arguments `--unattended "ACCOUNT"`
//    quoted so that CommandLineToArgvW (and the C runtime) give back the account whole as argv[2];
//  - the time once more, as `orlapen-daily-study HH:MM` in RegistrationInfo/Documentation, for a
//    scheduler that keeps no trigger (Wine's). The description names no account: the task's name
//    does (TaskNameOfAccount).
// `account` is code page 936. Empty when the account or the program holds a control character
// other than tab and line ends (XML cannot carry it), or the program a quote.
std::string DailyStudyTaskXml(const std::string& account, StudyTime time, const std::string& program,
                              const std::tm& nowLocal);

// The name of the task that runs `account`'s daily study for the Windows user `sid` (the user's
// SID as text, S-1-5-...), UTF-8: "Orlapen SID ACCOUNT", in the Task Scheduler's root folder,
// where a user who is no administrator may add tasks (making a folder there is not assured) and
// which every user of the PC shares; the SID keeps each user's tasks apart from another's with the
// same account. The account (code page 936) is its own text with '%' and what a task name cannot
// hold written as %XX, one per UTF-8 byte: \ / : * ? " < > |, control characters, a space at
// either end, a dot at the end, and the first letter of a device name (CON, NUL, COM1, ... alone
// or before a dot), which the task store, a folder of files, refuses.
std::string TaskNameOfAccount(const std::string& sid, const std::string& account);
// The account (code page 936) whose task for the user `sid` has this name; empty when
// TaskNameOfAccount gives the name to no account of that user (another user's task, a task not
// ours, an earlier release's name).
std::optional<std::string> AccountOfTaskName(const std::string& sid, const std::string& name);

// Earlier releases kept each account's task in the folder \Orlapen, named by the account alone
// (escaped as in TaskNameOfAccount); MoveEarlierDailyStudies reads those names.
std::string EarlierTaskNameOfAccount(const std::string& account);
std::optional<std::string> AccountOfEarlierTaskName(const std::string& name);

// Whether a registered task's XML (UTF-8) is one of the user's, as far as it says: true when its
// principal names no user, or names this one by SID or as DOMAIN\name (or the name alone),
// without regard to ASCII letter case; `sid` and `user` (DOMAIN\name) UTF-8.
bool TaskXmlIsUsers(const std::string& xml, const std::string& sid, const std::string& user);

// The time of day at which a registered task's XML (UTF-8) starts the run: its first calendar
// trigger's StartBoundary, or where it has none, the Documentation line of DailyStudyTaskXml. Empty
// when it gives neither.
std::optional<StudyTime> StudyTimeOfTaskXml(const std::string& xml);

} // namespace platform
