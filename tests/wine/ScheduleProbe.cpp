// platform/StudySchedule.h from a command line, for tests/wine/schedule_test.py, which looks at
// what the Task Scheduler keeps between one call and the next. Arguments and output are UTF-8:
//
//   schedule_probe schedule ACCOUNT HH:MM PROGRAM     Done | Unavailable: REASON
//   schedule_probe remove ACCOUNT                     Done | NotScheduled | Unavailable: REASON
//   schedule_probe list                               Done, then ACCOUNT<TAB>HH:MM per run
//   schedule_probe remove-all                         Done | Unavailable: REASON
//
// Exit status: 0 Done, 1 NotScheduled, 2 Unavailable, 3 usage.
#include <string>
#include <vector>

#include "platform/StudyTime.h"
#include "platform/Arguments.h"
#include "platform/CodePage.h"
#include "platform/StudySchedule.h"
#include "platform/Terminal.h"

namespace {

int Report(const platform::ScheduleReply& reply) {
    std::string text;
    switch (reply.status) {
    case platform::ScheduleStatus::Done:
        text = "Done\n";
        for (const platform::ScheduledStudy& study : reply.studies)
            text += platform::Cp936ToUtf8(study.account) + "\t" + FormatStudyTime(study.time) + "\n";
        break;
    case platform::ScheduleStatus::NotScheduled:
        text = "NotScheduled\n";
        break;
    case platform::ScheduleStatus::Unavailable:
        text = "Unavailable: " + platform::Cp936ToUtf8(reply.reason) + "\n";
        break;
    }
    platform::WriteText(stdout, text);
    return static_cast<int>(reply.status);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    const std::string command = arguments.size() > 1 ? arguments[1] : "";
    if (command == "schedule" && arguments.size() == 5) {
        const std::optional<StudyTime> time = ParseStudyTime(arguments[3]);
        if (!time)
            return 3;
        return Report(platform::ScheduleDailyStudy(platform::Utf8ToCp936(arguments[2]), *time, arguments[4]));
    }
    if (command == "remove" && arguments.size() == 3)
        return Report(platform::RemoveDailyStudy(platform::Utf8ToCp936(arguments[2])));
    if (command == "list" && arguments.size() == 2)
        return Report(platform::ListDailyStudies());
    if (command == "remove-all" && arguments.size() == 2)
        return Report(platform::RemoveAllDailyStudies());
    return 3;
}
