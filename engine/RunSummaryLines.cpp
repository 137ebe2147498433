#include "engine/RunSummaryLines.h"

#include <algorithm>
#include <map>

namespace {

// The first SUMMARY_EXAMPLES names of `count` courses: "A、B", with "等" when there are more.
template <typename NameOf> std::string Examples(std::size_t count, NameOf nameOf) {
    std::string text;
    for (std::size_t i = 0; i < count && i < SUMMARY_EXAMPLES; ++i) {
        if (i > 0)
            text += "、";
        text += nameOf(i);
    }
    if (count > SUMMARY_EXAMPLES)
        text += "等";
    return text;
}

std::string OneCourse(const std::string& name, const std::string& reason) {
    return "未完成：" + name + "（" + reason + "）";
}

struct Group {
    std::string reason;
    std::vector<std::size_t> courses; // indices into the run's courses, ascending
};

// The unfinished courses by reason, the commonest first (ties in the order they first came), with
// the rarest merged into one group of "其他原因" when there are too many reasons for a line each.
std::vector<Group> GroupByReason(const std::vector<CCourseOutcome>& courses) {
    std::vector<Group> groups;
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t i = 0; i < courses.size(); ++i) {
        if (courses[i].state != CCourseOutcome::State::Unfinished)
            continue;
        const auto [at, added] = groupOf.emplace(courses[i].reason, groups.size());
        if (added)
            groups.push_back({courses[i].reason, {}});
        groups[at->second].courses.push_back(i);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.courses.size() > b.courses.size(); });
    if (groups.size() > SUMMARY_REASON_LINES) {
        Group other{"其他原因", {}};
        for (auto g = groups.begin() + (SUMMARY_REASON_LINES - 1); g != groups.end(); ++g)
            other.courses.insert(other.courses.end(), g->courses.begin(), g->courses.end());
        std::sort(other.courses.begin(), other.courses.end());
        groups.resize(SUMMARY_REASON_LINES - 1);
        groups.push_back(std::move(other));
    }
    return groups;
}

} // namespace

std::vector<std::string> RunSummaryLines(const std::vector<CCourseOutcome>& courses) {
    std::size_t finished = 0;
    std::vector<const CCourseOutcome*> unfinished;
    std::vector<const CCourseOutcome*> notStarted;
    for (const CCourseOutcome& course : courses) {
        switch (course.state) {
        case CCourseOutcome::State::Finished:
            ++finished;
            break;
        case CCourseOutcome::State::Unfinished:
            unfinished.push_back(&course);
            break;
        case CCourseOutcome::State::NotStarted:
            notStarted.push_back(&course);
            break;
        }
    }

    std::vector<std::string> lines;
    lines.push_back("学习结束：共 " + std::to_string(courses.size()) + " 门课程，已完成 " +
                    std::to_string(finished) + " 门，未完成 " + std::to_string(courses.size() - finished) +
                    " 门");
    if (unfinished.size() <= SUMMARY_NAMED_COURSES) {
        for (const CCourseOutcome* course : unfinished)
            lines.push_back(OneCourse(course->name, course->reason));
    } else {
        for (const Group& group : GroupByReason(courses)) {
            const auto nameOf = [&](std::size_t i) -> const std::string& {
                return courses[group.courses[i]].name;
            };
            if (group.courses.size() == 1)
                lines.push_back(OneCourse(nameOf(0), group.reason));
            else
                lines.push_back("未完成 " + std::to_string(group.courses.size()) + " 门（" + group.reason +
                                "）：" + Examples(group.courses.size(), nameOf));
        }
    }
    if (!notStarted.empty()) {
        const auto nameOf = [&](std::size_t i) -> const std::string& { return notStarted[i]->name; };
        lines.push_back(std::string(unfinished.empty() ? "" : "另有 ") + std::to_string(notStarted.size()) +
                        " 门课程未学习：" + Examples(notStarted.size(), nameOf));
    }
    return lines;
}
