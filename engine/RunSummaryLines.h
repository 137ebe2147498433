// The closing lines of a run that read its course list, short whatever the number of courses: one
// line of counts, then the courses that were tried and did not finish (each with its reason while
// they are few, grouped by reason with a count once they are more), then one line for the courses
// never started. A pure function over code page 936 text; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CCourseOutcome {
    enum class State { Finished, Unfinished, NotStarted };
    std::string name; // what the user knows the course by
    State state = State::NotStarted;
    std::string reason; // Unfinished: why, as a short phrase
};

// Unfinished courses named one a line up to this many; past it they are grouped by reason.
inline constexpr std::size_t SUMMARY_NAMED_COURSES = 5;
// Reasons given a line of their own; past it the rarest share one line.
inline constexpr std::size_t SUMMARY_REASON_LINES = 6;
// Courses named as examples on a line that counts several.
inline constexpr std::size_t SUMMARY_EXAMPLES = 2;

// "学习结束：共 N 门课程，已完成 X 门，未完成 Y 门", then at most SUMMARY_REASON_LINES lines for the
// unfinished courses, then at most one for those never started: never more than eight lines.
std::vector<std::string> RunSummaryLines(const std::vector<CCourseOutcome>& courses);
