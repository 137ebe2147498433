// CKeyringQueue: the main dialog's keyring calls (platform/Keyring.h), made one after another on a
// thread of their own. A call may take up to KEYRING_TIMEOUT when no Secret Service answers, and
// the UI thread must never wait that long.
//
// Threads:
// - The owner (the UI thread) asks with Lookup, Store and Forget; they queue the call and return.
// - The queue's thread makes the calls in the order asked (so a forget asked before a store runs
//   first) and hands each reply to `deliver`, on the queue's thread with the queue's lock held:
//   `deliver` only passes the reply on (the dialog queues an event to itself) and never calls back.
// - The destructor drops the lookups still waiting, makes the stores and forgets still waiting (a
//   password to be remembered when the window closes is still remembered), and joins the thread;
//   `deliver` is not called once it has begun. So it may take KEYRING_TIMEOUT per call left.
//
// The password travels in memory only: in the queued call and in a lookup's reply.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Keyring.h"

class CKeyringQueue {
public:
    enum class Call { Lookup, Store, Forget };

    struct Reply {
        Call call = Call::Lookup;
        std::string account; // as asked, code page 936
        platform::KeyringReply answer;
    };
    using Deliver = std::function<void(Reply)>;

    explicit CKeyringQueue(Deliver deliver);
    ~CKeyringQueue();
    CKeyringQueue(const CKeyringQueue&) = delete;
    CKeyringQueue& operator=(const CKeyringQueue&) = delete;

    void Lookup(const std::string& site, const std::string& account);
    void Store(const std::string& site, const std::string& account, const std::string& password);
    void Forget(const std::string& site, const std::string& account);

private:
    struct Job {
        Call call;
        std::string site;
        std::string account;
        std::string password; // Store only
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
