#include "ui/ScheduleQueue.h"

#include <algorithm>
#include <utility>

CScheduleQueue::CScheduleQueue(Deliver deliver)
    : m_deliver(std::move(deliver)), m_thread([this] { ThreadProc(); }) {}

CScheduleQueue::~CScheduleQueue() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bClosing = true;
        // Nobody is left to show what a lookup finds.
        std::erase_if(m_jobs, [](const Job& job) { return job.call == Call::Lookup; });
    }
    m_wake.notify_all();
    m_thread.join();
}

void CScheduleQueue::Lookup(const std::string& account) {
    Add({Call::Lookup, account, {}, {}});
}

void CScheduleQueue::Schedule(const std::string& account, StudyTime time, const std::string& program) {
    Add({Call::Schedule, account, time, program});
}

void CScheduleQueue::Remove(const std::string& account) {
    Add({Call::Remove, account, {}, {}});
}

void CScheduleQueue::Add(Job job) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CScheduleQueue::ThreadProc() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_bClosing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // closing, and nothing left to do
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }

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
        // Under the lock, so that no reply is delivered once the destructor has begun.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_bClosing)
            m_deliver(std::move(reply));
    }
}
