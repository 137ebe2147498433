#include "platform/Pause.h"

#include <condition_variable>
#include <mutex>

namespace platform {

struct CPause::State {
    std::mutex lock;
    std::condition_variable signal;
    bool bInterrupted = false;
};

CPause::CPause() : m_state(std::make_unique<State>()) {}
CPause::~CPause() = default;

bool CPause::Wait(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    return m_state->signal.wait_for(hold, wait, [this] { return m_state->bInterrupted; });
}

void CPause::Interrupt() {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->bInterrupted = true;
    }
    m_state->signal.notify_all();
}

} // namespace platform
