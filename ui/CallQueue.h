// CCallQueue: calls to a slow service (the keyring, the system's scheduler) made one after another
// on a thread of their own, so that the UI thread never waits for one. The keyring and schedule
// queues of the main dialog are this with their own calls (ui/KeyringQueue.h, ui/ScheduleQueue.h).
//
// Threads:
// - The owner (the UI thread) queues jobs with Add, which returns at once.
// - The queue's thread makes the jobs in the order added (`make`) and hands each reply to
//   `deliver`, on the queue's thread with the queue's lock held: `deliver` only passes the reply
//   on (the dialog queues an event to itself) and never calls back.
// - The destructor drops the jobs still waiting that `keepOnClose` does not keep (nobody is left to
//   show what they find), makes the kept ones (changes asked for as the window closes still
//   happen), and joins the thread; `deliver` is not called once it has begun.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Job, class Reply>
class CCallQueue {
public:
    using Make = std::function<Reply(Job&)>;
    using KeepOnClose = std::function<bool(const Job&)>;
    using Deliver = std::function<void(Reply)>;

    CCallQueue(Make make, KeepOnClose keepOnClose, Deliver deliver)
        : m_make(std::move(make)), m_keepOnClose(std::move(keepOnClose)), m_deliver(std::move(deliver)),
          m_thread([this] { ThreadProc(); }) {}

    ~CCallQueue() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bClosing = true;
            std::erase_if(m_jobs, [this](const Job& job) { return !m_keepOnClose(job); });
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CCallQueue(const CCallQueue&) = delete;
    CCallQueue& operator=(const CCallQueue&) = delete;

    void Add(Job job) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void ThreadProc() {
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
            Reply reply = m_make(job);
            // Under the lock, so that no reply is delivered once the destructor has begun.
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_bClosing)
                m_deliver(std::move(reply));
        }
    }

    Make m_make;
    KeepOnClose m_keepOnClose;
    Deliver m_deliver;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_bClosing = false;
    std::thread m_thread; // last: starts once everything above exists
};
