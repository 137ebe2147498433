/*
 * Each public method packs its request into a Job, filling only the fields that call needs, and
 * Make turns one Job at a time into a platform call and its Reply. The Reply leaves through the
 * Deliver function handed to the queue. Account and mark pass through unchanged, so an answer can
 * be matched to its question.
 */
#include "ui/ScheduleQueue.h"

#include <algorithm>
#include <thread>
#include <utility>

// The predicate picks the jobs still made at destruction: all but a Lookup, which only asks.
CScheduleQueue::CScheduleQueue(Deliver deliver)
    : m_queue(Make, [](const Job& job) { return job.call != Call::Lookup; }, std::move(deliver)) {}

void CScheduleQueue::Move(const std::string& program) {
    m_queue.Add({Call::Move, {}, {}, program, 0});
}

void CScheduleQueue::Lookup(const std::string& account, std::uint64_t asked) {
    m_queue.Add({Call::Lookup, account, {}, {}, asked});
}

void CScheduleQueue::Schedule(const std::string& account, StudyTime time, const std::string& program,
                              std::uint64_t asked) {
    m_queue.Add({Call::Schedule, account, time, program, asked});
}

void CScheduleQueue::Remove(const std::string& account, std::uint64_t asked) {
    m_queue.Add({Call::Remove, account, {}, {}, asked});
}

CScheduleQueue::Reply CScheduleQueue::Make(Job& job) {
    if (const std::chrono::milliseconds delay = ScheduleCallDelay(); delay.count() > 0)
        std::this_thread::sleep_for(delay);
    // For a Lookup this time is only the default, so it means nothing unless scheduled turns true
    // below.
    Reply reply{job.call, job.account, job.time, false, job.asked, {}};
    switch (job.call) {
    case Call::Move:
        reply.answer = platform::MoveEarlierDailyStudies(job.program);
        break;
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
        // scheduled stays false here even on success; the result is in answer alone.
        reply.answer = platform::ScheduleDailyStudy(job.account, job.time, job.program);
        break;
    case Call::Remove:
        reply.answer = platform::RemoveDailyStudy(job.account);
        break;
    }
    return reply;
}
