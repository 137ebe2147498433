// CScheduleQueue: the main dialog's calls to the system's scheduler (platform/StudySchedule.h),
// made one after another on a thread of their own: each starts a program or talks to a service,
// and the UI thread must never wait for that.
//
// Threads, as CKeyringQueue's (ui/KeyringQueue.h): the owner (UI thread) queues; the queue's thread
// makes the calls in order and hands each reply to `deliver` with the queue's lock held, and
// `deliver` only passes it on. The destructor drops the lookups still waiting, makes the changes
// still waiting (a schedule asked for as the window closes is still made), and joins the thread;
// `deliver` is not called once it has begun.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/StudyTime.h"
#include "platform/StudySchedule.h"

class CScheduleQueue {
public:
    enum class Call { Lookup, Schedule, Remove };

    struct Reply {
        Call call = Call::Lookup;
        std::string account; // as asked, code page 936
        StudyTime time;      // Schedule: the time asked for; Lookup: the account's, when it has one
        bool scheduled = false; // Lookup: the account has a daily run
        platform::ScheduleReply answer;
    };
    using Deliver = std::function<void(Reply)>;

    explicit CScheduleQueue(Deliver deliver);
    ~CScheduleQueue();
    CScheduleQueue(const CScheduleQueue&) = delete;
    CScheduleQueue& operator=(const CScheduleQueue&) = delete;

    void Lookup(const std::string& account);
    // `program`: the unattended program the run starts (platform::UnattendedProgram).
    void Schedule(const std::string& account, StudyTime time, const std::string& program);
    void Remove(const std::string& account);

private:
    struct Job {
        Call call;
        std::string account;
        StudyTime time;
        std::string program;
    };

    void Add(Job job);
    void ThreadProc();

    Deliver m_deliver;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_bClosing = false;
    std::thread m_thread; // last: starts once everything above exists
};
