// The time of a daily run as the user writes it.
#include <gtest/gtest.h>

#include "platform/StudyTime.h"

namespace {

TEST(StudyTime, OnlyAClockTimeOfTheDay) {
    const struct {
        const char* text;
        std::optional<StudyTime> time;
    } cases[] = {
        {"08:00", StudyTime{8, 0}},  {"8:00", StudyTime{8, 0}},   {"00:00", StudyTime{0, 0}},
        {"23:59", StudyTime{23, 59}}, {"7:05", StudyTime{7, 5}},  {"25:00", std::nullopt},
        {"24:00", std::nullopt},     {"08:60", std::nullopt},     {"8", std::nullopt},
        {"0800", std::nullopt},      {"08:0", std::nullopt},      {"08:000", std::nullopt},
        {"008:00", std::nullopt},    {" 08:00", std::nullopt},    {"08:00 ", std::nullopt},
        {"08:00:00", std::nullopt},  {"-1:00", std::nullopt},     {"８:00", std::nullopt},
        {"", std::nullopt},          {":", std::nullopt},         {"ab:cd", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStudyTime(c.text), c.time) << c.text;
}

TEST(StudyTime, WrittenWithTwoDigitsEach) {
    EXPECT_EQ(FormatStudyTime({8, 0}), "08:00");
    EXPECT_EQ(FormatStudyTime({23, 5}), "23:05");
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_EQ(ParseStudyTime(FormatStudyTime({hour, 59})), (StudyTime{hour, 59}));
}

} // namespace
