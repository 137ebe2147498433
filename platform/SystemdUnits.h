// The pieces of systemd user units that Linux's daily study runs are made of (see
// platform/StudySchedule.h): the instance name an account gets, and the texts of the two drop-ins
// that give an instance of orlapen-study@.timer its time and its service the program to run.
// Plain text work, no system call; Linux is where they are used.
#pragma once

#include <optional>
#include <string>

#include "platform/StudyTime.h"

namespace platform {

inline constexpr char STUDY_UNIT_PREFIX[] = "orlapen-study@";
// The drop-ins' file name within orlapen-study@INSTANCE.timer.d/ and .service.d/.
inline constexpr char STUDY_DROP_IN[] = "orlapen.conf";

// The account (code page 936) as a unit's instance name, escaped as systemd-escape does for a
// string: its UTF-8 bytes, with letters, digits, ':', '_' and a '.' that is not the first kept,
// '/' written '-', and every other byte "\xNN". %I in a unit gives the account back as UTF-8.
std::string SystemdInstanceName(const std::string& account);
// The account (code page 936) of an instance name; empty when the name is not one that
// SystemdInstanceName makes.
std::optional<std::string> AccountOfInstance(const std::string& instance);

// The timer's drop-in: the template's OnCalendar replaced by the time, every day.
std::string TimerDropIn(StudyTime time);
// The service's drop-in: the run starts `program` (absolute, UTF-8) --unattended with the account.
std::string ServiceDropIn(const std::string& program);

// The time of day of a timer from the TimersCalendar property systemd shows for it
// ("{ OnCalendar=*-*-* 08:00:00 ; next_elapse=... }"): its one daily OnCalendar. Empty when it has
// none, several, or one that is not a fixed time every day.
std::optional<StudyTime> DailyTimeOfTimersCalendar(const std::string& property);

} // namespace platform
