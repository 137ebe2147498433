// CScheduleQueue: the main dialog's calls to the system's scheduler (platform/StudySchedule.h),
// made one after another on a thread of their own (ui/CallQueue.h): each starts a program or talks
// to a service, and the UI thread must never wait for that. The destructor drops the lookups still
// waiting and makes the changes still waiting (a schedule asked for as the window closes is still
// made).
#pragma once

#include <functional>
#include <string>

#include "engine/StudyTime.h"
#include "platform/StudySchedule.h"
#include "ui/CallQueue.h"

class CScheduleQueue {
public:
    enum class Call { Lookup, Schedule, Remove };

    struct Reply {
        Call call = Call::Lookup;
        std::string account;    // as asked, code page 936
        StudyTime time;         // Schedule: the time asked for; Lookup: the account's, when it has one
        bool scheduled = false; // Lookup: the account has a daily run
        platform::ScheduleReply answer;
    };
    using Deliver = std::function<void(Reply)>;

    explicit CScheduleQueue(Deliver deliver);

    void Lookup(const std::string& account);
    // `program`: the unattended program the run starts (platform::UnattendedProgram).
    void Schedule(const std::string& account, StudyTime time, const std::string& program);
    void Remove(const std::string& account);

private:
    struct Job {
        Call call = Call::Lookup;
        std::string account;
        StudyTime time;
        std::string program;
    };

    static Reply Make(Job& job);

    CCallQueue<Job, Reply> m_queue;
};
