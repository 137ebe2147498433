// CKeyringQueue: the main dialog's keyring calls (platform/Keyring.h), made one after another on a
// thread of their own (ui/CallQueue.h). A call may take up to KEYRING_TIMEOUT when no Secret
// Service answers, and the UI thread must never wait that long.
//
// The calls run in the order asked (so a forget asked before a store runs first). The destructor
// drops the lookups still waiting and makes the stores and forgets still waiting (a password to be
// remembered when the window closes is still remembered), so it may take KEYRING_TIMEOUT per call
// left.
//
// The password travels in memory only: in the queued call and in a lookup's reply.
#pragma once

#include <functional>
#include <string>

#include "platform/Keyring.h"
#include "ui/CallQueue.h"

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

    void Lookup(const std::string& site, const std::string& account);
    void Store(const std::string& site, const std::string& account, const std::string& password);
    void Forget(const std::string& site, const std::string& account);

private:
    struct Job {
        Call call = Call::Lookup;
        std::string site;
        std::string account;
        std::string password; // Store only
    };

    static Reply Make(Job& job);

    CCallQueue<Job, Reply> m_queue;
};
