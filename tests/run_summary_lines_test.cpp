// The closing lines of a run, from tables of course outcomes: short whatever the number of courses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RunSummaryLines.h"

namespace {

using State = CCourseOutcome::State;

// `count` courses named PREFIX1, PREFIX2, ... in one state, for one reason.
std::vector<CCourseOutcome> Courses(std::size_t count, const std::string& prefix, State state,
                                    const std::string& reason = {}) {
    std::vector<CCourseOutcome> courses;
    for (std::size_t i = 1; i <= count; ++i)
        courses.push_back({prefix + std::to_string(i), state, reason});
    return courses;
}

std::vector<CCourseOutcome> Join(std::initializer_list<std::vector<CCourseOutcome>> parts) {
    std::vector<CCourseOutcome> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct SummaryCase {
    const char* name;
    std::vector<CCourseOutcome> courses;
    std::vector<std::string> lines;
};

const std::string kStuck = "学习进度没有变化";
const std::string kStopped = "学习已停止";
const std::string k500 = "无法打开课程页面：HTTP 500";

TEST(RunSummaryLines, SumsUpInAFewLines) {
    const SummaryCase cases[] = {
        {"no courses", {}, {"学习结束：共 0 门课程，已完成 0 门，未完成 0 门"}},
        {"all finished",
         Courses(3, "课", State::Finished),
         {"学习结束：共 3 门课程，已完成 3 门，未完成 0 门"}},
        {"a few unfinished, one line each in course order",
         Join({Courses(1, "甲", State::Unfinished, kStuck), Courses(2, "乙", State::Finished),
               Courses(1, "丙", State::Unfinished, k500)}),
         {"学习结束：共 4 门课程，已完成 2 门，未完成 2 门", "未完成：甲1（学习进度没有变化）",
          "未完成：丙1（无法打开课程页面：HTTP 500）"}},
        {"five unfinished are still named one by one",
         Courses(5, "课", State::Unfinished, kStuck),
         {"学习结束：共 5 门课程，已完成 0 门，未完成 5 门", "未完成：课1（学习进度没有变化）",
          "未完成：课2（学习进度没有变化）", "未完成：课3（学习进度没有变化）",
          "未完成：课4（学习进度没有变化）", "未完成：课5（学习进度没有变化）"}},
        {"six unfinished for one reason make one line",
         Courses(6, "课", State::Unfinished, kStuck),
         {"学习结束：共 6 门课程，已完成 0 门，未完成 6 门", "未完成 6 门（学习进度没有变化）：课1、课2等"}},
        {"groups go commonest first; a reason of one course names it as before",
         Join({Courses(1, "甲", State::Unfinished, k500), Courses(2, "乙", State::Unfinished, kStuck),
               Courses(10, "丙", State::Unfinished, "学习请求失败：连接被重置"),
               Courses(4, "丁", State::Finished)}),
         {"学习结束：共 17 门课程，已完成 4 门，未完成 13 门",
          "未完成 10 门（学习请求失败：连接被重置）：丙1、丙2等", "未完成 2 门（学习进度没有变化）：乙1、乙2",
          "未完成：甲1（无法打开课程页面：HTTP 500）"}},
        {"ties keep the order the reasons came in",
         Join({Courses(3, "甲", State::Unfinished, k500), Courses(3, "乙", State::Unfinished, kStuck)}),
         {"学习结束：共 6 门课程，已完成 0 门，未完成 6 门",
          "未完成 3 门（无法打开课程页面：HTTP 500）：甲1、甲2等",
          "未完成 3 门（学习进度没有变化）：乙1、乙2等"}},
        {"a stopped run of thousands: the course under way, then one line for the rest",
         Join({Courses(2, "已学", State::Finished), Courses(1, "当前", State::Unfinished, kStopped),
               Courses(2997, "课程", State::NotStarted)}),
         {"学习结束：共 3000 门课程，已完成 2 门，未完成 2998 门", "未完成：当前1（学习已停止）",
          "另有 2997 门课程未学习：课程1、课程2等"}},
        {"stopped before any course",
         Courses(3000, "课程", State::NotStarted),
         {"学习结束：共 3000 门课程，已完成 0 门，未完成 3000 门", "3000 门课程未学习：课程1、课程2等"}},
        {"one course not started is named",
         Join({Courses(1, "甲", State::Finished), Courses(1, "乙", State::NotStarted)}),
         {"学习结束：共 2 门课程，已完成 1 门，未完成 1 门", "1 门课程未学习：乙1"}},
        {"many unfinished and many not started",
         Join({Courses(40, "甲", State::Unfinished, kStuck), Courses(2960, "乙", State::NotStarted)}),
         {"学习结束：共 3000 门课程，已完成 0 门，未完成 3000 门",
          "未完成 40 门（学习进度没有变化）：甲1、甲2等", "另有 2960 门课程未学习：乙1、乙2等"}},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunSummaryLines(c.courses), c.lines);
    }
}

// More reasons than lines: the rarest share one line, whose examples are its first courses in list
// order, and the count of every line adds up.
TEST(RunSummaryLines, TooManyReasonsShareALine) {
    std::vector<CCourseOutcome> courses;
    // Reason R0 for 20 courses, R1 for 19, ... R9 for 11, interleaved so that list order and count
    // order differ.
    for (int round = 0; round < 20; ++round) {
        for (int reason = 9; reason >= 0; --reason) {
            if (round < 20 - reason)
                courses.push_back({"R" + std::to_string(reason) + "-" + std::to_string(round),
                                   State::Unfinished, "原因" + std::to_string(reason)});
        }
    }
    const std::vector<std::string> lines = RunSummaryLines(courses);
    ASSERT_EQ(lines.size(), 1 + SUMMARY_REASON_LINES);
    EXPECT_EQ(lines[0], "学习结束：共 155 门课程，已完成 0 门，未完成 155 门");
    for (int reason = 0; reason < 5; ++reason) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(lines[1 + reason], "未完成 " + std::to_string(20 - reason) + " 门（原因" +
                                         std::to_string(reason) + "）：R" + std::to_string(reason) + "-0、R" +
                                         std::to_string(reason) + "-1等");
    }
    // R5 to R9: 15 + 14 + 13 + 12 + 11 courses; the first two in the list are R9-0 and R8-0.
    EXPECT_EQ(lines[6], "未完成 65 门（其他原因）：R9-0、R8-0等");
}

} // namespace
