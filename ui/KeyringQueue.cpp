#include "ui/KeyringQueue.h"

#include <utility>

#include "platform/WipeText.h"

CKeyringQueue::CKeyringQueue(Deliver deliver)
    : m_queue(Make, [](const Job& job) { return job.call != Call::Lookup; }, std::move(deliver)) {}

void CKeyringQueue::Lookup(const std::string& site, const std::string& account, std::uint64_t asked) {
    m_queue.Add({Call::Lookup, site, account, {}, asked});
}

void CKeyringQueue::Store(const std::string& site, const std::string& account, const std::string& password,
                          std::uint64_t asked) {
    m_queue.Add({Call::Store, site, account, password, asked});
}

void CKeyringQueue::Forget(const std::string& site, const std::string& account, std::uint64_t asked) {
    m_queue.Add({Call::Forget, site, account, {}, asked});
}

CKeyringQueue::Reply CKeyringQueue::Make(Job& job) {
    Reply reply{job.call, job.site, job.account, job.asked, {}};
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
    return reply;
}
