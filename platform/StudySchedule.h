// Daily unattended study runs, one per account, kept by the system's own scheduler so that they
// happen whether or not a program of ours is running. Each run starts the unattended program
// (UnattendedProgram) as `PROGRAM --unattended ACCOUNT`.
//
// Windows: the Task Scheduler, through its 2.0 API. One task per account in the scheduler's root
//   folder, named "Orlapen SID ACCOUNT" after the Windows user and the account (TaskNameOfAccount):
//   the root folder is where a user who is no administrator may always add tasks, and since every
//   user of the PC shares it, each call sees and touches only the tasks of the user who runs it;
//   a daily trigger at the time with a random delay of up to WINDOWS_RANDOM_DELAY; a start missed
//   while the PC was off or asleep happens as soon as it can; it runs only while the user is
//   logged on, with the user's own rights (the interactive token: no password is given to the
//   scheduler); a run still going after WINDOWS_TIME_LIMIT is ended.
//   The definition is platform/TaskDefinition.h's.
// Linux: the systemd user manager, through `systemctl --user`. The instance
//   orlapen-study@ACCOUNT.timer of the installed template (the account systemd-escaped), with a
//   drop-in of ours in the user's unit directory that sets its time of day and the program its
//   service runs; the template keeps the random delay and the catch-up of missed runs. With no
//   user manager to talk to, every call fails and nothing is written.
//
// Any thread; each call blocks until the scheduler has answered. None throws. Accounts and reasons
// are code page 936; a reason is one line for the user.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "platform/StudyTime.h"

namespace platform {

inline constexpr std::chrono::minutes WINDOWS_RANDOM_DELAY{10};
inline constexpr std::chrono::hours WINDOWS_TIME_LIMIT{6};

enum class ScheduleStatus {
    Done,         // made, moved, removed or listed
    NotScheduled, // RemoveDailyStudy only: the account has no daily run; nothing changed
    Unavailable,  // the scheduler could not be reached or refused; nothing changed
};

struct ScheduledStudy {
    std::string account; // code page 936
    StudyTime time;
    std::time_t nextStart = 0; // when the scheduler will start it next, as it says; 0 when it does not

    friend bool operator==(const ScheduledStudy&, const ScheduledStudy&) = default;
};

struct ScheduleReply {
    ScheduleStatus status = ScheduleStatus::Unavailable;
    std::string reason;                 // Unavailable: why
    std::vector<ScheduledStudy> studies; // ListDailyStudies with Done: by account
};

// Makes the account's daily run at `time`, or moves an existing one there. `program`: the
// absolute path (UTF-8) of the unattended program, UnattendedProgram's.
ScheduleReply ScheduleDailyStudy(const std::string& account, StudyTime time, const std::string& program);
ScheduleReply RemoveDailyStudy(const std::string& account);
// The accounts with a daily run and their times, read back from the scheduler.
ScheduleReply ListDailyStudies();
// Removes every account's daily run (the uninstaller's clean-up); Done also when there was none.
// Windows: every task of this user's; other users' stay.
ScheduleReply RemoveAllDailyStudies();
// Moves the daily runs that an earlier release kept in another form to the current one, each with
// its time, starting `program` (as ScheduleDailyStudy's); what cannot be moved stays where it was,
// and the reply (Unavailable) says why. Done when nothing was left to move. Windows: the tasks of
// the folder "\Orlapen", named by the account alone, go to the root folder and the folder goes
// once empty; a task whose principal names another user stays (that user's to move). Linux:
// nothing was ever kept otherwise. Called before the calls above by whatever shows or changes
// daily runs: the window as it opens, each schedule command.
ScheduleReply MoveEarlierDailyStudies(const std::string& program);

// The program that a daily run starts, beside `selfPath` (the running program's file): on Windows
// the desktop program, orlapen.exe (no console window ever opens for it); on Linux orlapen-cli.
std::string UnattendedProgram(const std::string& selfPath);

} // namespace platform
