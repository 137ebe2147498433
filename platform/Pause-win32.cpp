#include "platform/Pause.h"

#include <windows.h>

namespace platform {

struct CPause::State {
    // Manual reset: once set, it stays set for every later wait.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

CPause::CPause() : m_state(std::make_unique<State>()) {}

CPause::~CPause() {
    if (m_state->event)
        CloseHandle(m_state->event);
}

bool CPause::Wait(std::chrono::milliseconds wait) {
    if (!m_state->event) { // no event to be had: a plain sleep, interrupted or not
        Sleep(static_cast<DWORD>(wait.count()));
        return false;
    }
    // The system counts whole milliseconds and may wake a little early: it waits again for what
    // is left until the deadline.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return WaitForSingleObject(m_state->event, 0) == WAIT_OBJECT_0;
        if (WaitForSingleObject(m_state->event, static_cast<DWORD>(left.count())) == WAIT_OBJECT_0)
            return true;
    }
}

void CPause::Interrupt() {
    if (m_state->event)
        SetEvent(m_state->event);
}

} // namespace platform
