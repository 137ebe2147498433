// CKeyringQueue: the main dialog's keyring calls (platform/Keyring.h), made one after another on a
// thread of their own (ui/CallQueue.h). A call may take up to KEYRING_TIMEOUT when no Secret
// Service answers, and the UI thread must never wait that long.
//
// The calls run in the order asked (so a forget asked before a store runs first). The destructor
// drops the lookups still waiting and makes the stores and forgets still waiting (a password to be
// remembered when the window closes is still remembered), so it may take KEYRING_TIMEOUT per call
// left.
//
// Each call takes the caller's mark of when it was asked (`asked`), which its reply carries back, so
// that the caller can tell what changed between the question and the answer.
//
// The password travels in memory only: in the queued call and in a lookup's reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Keyring.h"
#include "ui/CallQueue.h"

class CKeyringQueue {
public:
    enum class Call { Lookup, Store, Forget };

    struct Reply {
        Call call = Call::Lookup;
        std::string site;
        std::string account; // as asked, code page 936
        std::uint64_t asked = 0;
        platform::KeyringReply answer;
    };
    using Deliver = std::function<void(Reply)>;

    explicit CKeyringQueue(Deliver deliver);

    void Lookup(const std::string& site, const std::string& account, std::uint64_t asked = 0);
    void Store(const std::string& site, const std::string& account, const std::string& password, std::uint64_t asked = 0);
    void Forget(const std::string& site, const std::string& account, std::uint64_t asked = 0);

private:
    struct Job {
        Call call = Call::Lookup;
        std::string site;
        std::string account;
        std::string password; // Store only
        std::uint64_t asked = 0;
    };

    static Reply Make(Job& job);

    CCallQueue<Job, Reply> m_queue;
};
