// --schedule, --unschedule and --schedules: the accounts' daily unattended runs, kept by the
// system's scheduler (platform/StudySchedule.h). Main thread.
#pragma once

#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "platform/StudyTime.h"

// Makes or moves each account's daily run to `time`, one line per account. Warns about an account
// whose password is not stored (its runs could not sign in) but schedules it all the same.
int ScheduleAccounts(StudyTime time, const std::vector<std::string>& accounts, const std::string& site,
                     const CliEnvironment& env);
// Removes each account's daily run. Every account must have one: otherwise nothing is removed and
// the unknown ones are named (a usage error).
int UnscheduleAccounts(const std::vector<std::string>& accounts, const CliEnvironment& env);
// Removes every account's daily run; for the uninstaller, so --help does not name it.
int UnscheduleAll(const CliEnvironment& env);
// One line per scheduled account: the account and its time.
int ListSchedules(const CliEnvironment& env);
