#include "platform/StudyTime.h"

#include <cstdio>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<StudyTime> ParseStudyTime(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != colon && !IsDigit(text[i]))
            return std::nullopt;
    }
    StudyTime time;
    time.hour = colon == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    time.minute = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
    if (time.hour > 23 || time.minute > 59)
        return std::nullopt;
    return time;
}

std::string FormatStudyTime(StudyTime time) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", time.hour % 100, time.minute % 100);
    return text;
}
