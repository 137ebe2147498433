// CScheduleQueue: the main dialog's calls to the system's scheduler (platform/StudySchedule.h),
// made one after another on a thread of their own (ui/CallQueue.h): each starts a program or talks
// to a service, and the UI thread must never wait for that. The destructor drops the lookups still
// waiting and makes the changes still waiting (a schedule asked for as the window closes is still
// made).
//
// Each call takes the caller's mark of when it was asked (`asked`), which its reply carries back, so
// that the caller can tell what the user changed between the question and the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/StudySchedule.h"
#include "platform/StudyTime.h"
#include "ui/CallQueue.h"

class CScheduleQueue {
public:
    enum class Call { Move, Lookup, Schedule, Remove };

    struct Reply {
        Call call = Call::Lookup;
        std::string account;    // as asked, code page 936 (none for Move)
        StudyTime time;         // Schedule: the time asked for; Lookup: the account's, when it has one
        bool scheduled = false; // Lookup: the account has a daily run
        std::uint64_t asked = 0;
        platform::ScheduleReply answer;
    };
    using Deliver = std::function<void(Reply)>;

    explicit CScheduleQueue(Deliver deliver);

    // `program`: the unattended program the runs start (platform::UnattendedProgram).
    void Move(const std::string& program);
    void Lookup(const std::string& account, std::uint64_t asked);
    void Schedule(const std::string& account, StudyTime time, const std::string& program, std::uint64_t asked);
    void Remove(const std::string& account, std::uint64_t asked);

private:
    struct Job {
        Call call = Call::Lookup;
        std::string account;
        StudyTime time;
        std::string program;
        std::uint64_t asked = 0;
    };

    static Reply Make(Job& job);

    CCallQueue<Job, Reply> m_queue;
};

// How long each call waits on the queue's thread before it is made: none in the programs we ship.
// The loopback build of the Windows tests links its own (tests/seams/), to play a scheduler that
// answers slowly.
std::chrono::milliseconds ScheduleCallDelay();
