#include "ui/KeyringQueue.h"

#include <algorithm>
#include <utility>

#include "platform/WipeText.h"

CKeyringQueue::CKeyringQueue(Deliver deliver)
    : m_deliver(std::move(deliver)), m_thread([this] { ThreadProc(); }) {}

CKeyringQueue::~CKeyringQueue() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bClosing = true;
        // Nobody is left to show what a lookup finds.
        std::erase_if(m_jobs, [](const Job& job) { return job.call == Call::Lookup; });
    }
    m_wake.notify_all();
    m_thread.join();
}

void CKeyringQueue::Lookup(const std::string& site, const std::string& account) {
    Add({Call::Lookup, site, account, {}});
}

void CKeyringQueue::Store(const std::string& site, const std::string& account, const std::string& password) {
    Add({Call::Store, site, account, password});
}

void CKeyringQueue::Forget(const std::string& site, const std::string& account) {
    Add({Call::Forget, site, account, {}});
}

void CKeyringQueue::Add(Job job) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CKeyringQueue::ThreadProc() {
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

        Reply reply{job.call, job.account, {}};
        switch (job.call) {
        case Call::Lookup:
            reply.answer = platform::LookupPassword(job.site, job.account);
            break;
        case Call::Store:
            reply.answer = platform::StorePassword(job.site, job.account, job.password);
            platform::WipeText(job.password);
            break;
        case Call::Forget:
            reply.answer = platform::ForgetPassword(job.site, job.account);
            break;
        }
        // Under the lock, so that no reply is delivered once the destructor has begun.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_bClosing)
            m_deliver(std::move(reply));
    }
}
