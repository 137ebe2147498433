// The time of day of a daily study run, as the user writes it: "HH:MM", 24-hour clock. A plain
// value the system's schedulers (platform/StudySchedule.h) take as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct StudyTime {
    int hour = 8;   // 0..23
    int minute = 0; // 0..59

    friend bool operator==(const StudyTime&, const StudyTime&) = default;
};

// "08:00", "8:00" and "23:59"; nothing else: no seconds, no spaces, no am/pm, and no "8" or
// "0800". Empty when the text is not such a time.
std::optional<StudyTime> ParseStudyTime(std::string_view text);

// Always two digits each: "08:00".
std::string FormatStudyTime(StudyTime time);
