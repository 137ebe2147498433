#include "ui/ScheduleQueue.h"

#include <algorithm>
#include <utility>

CScheduleQueue::CScheduleQueue(Deliver deliver)
    : m_queue(Make, [](const Job& job) { return job.call != Call::Lookup; }, std::move(deliver)) {}

void CScheduleQueue::Lookup(const std::string& account) {
    m_queue.Add({Call::Lookup, account, {}, {}});
}

void CScheduleQueue::Schedule(const std::string& account, StudyTime time, const std::string& program) {
    m_queue.Add({Call::Schedule, account, time, program});
}

void CScheduleQueue::Remove(const std::string& account) {
    m_queue.Add({Call::Remove, account, {}, {}});
}

CScheduleQueue::Reply CScheduleQueue::Make(Job& job) {
    Reply reply{job.call, job.account, job.time, false, {}};
    switch (job.call) {
    case Call::Lookup: {
        reply.answer = platform::ListDailyStudies();
        const auto& studies = reply.answer.studies;
        const auto found = std::find_if(studies.begin(), studies.end(),
                                        [&](const platform::ScheduledStudy& s) { return s.account == job.account; });
        if (found != studies.end()) {
            reply.scheduled = true;
            reply.time = found->time;
        }
        break;
    }
    case Call::Schedule:
        reply.answer = platform::ScheduleDailyStudy(job.account, job.time, job.program);
        break;
    case Call::Remove:
        reply.answer = platform::RemoveDailyStudy(job.account);
        break;
    }
    return reply;
}
