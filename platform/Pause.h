// A pause that another thread can end early: the waits between a run's requests, which a stop
// request must end at once. On Windows it is an event object, whose timed wait keeps closer to the
// time asked for than the C++ library's condition variable does there (under Wine about 0.6 ms
// late instead of 1.8 ms, on each of a run's many pauses). Any thread.
#pragma once

#include <chrono>
#include <memory>

namespace platform {

class CPause {
public:
    CPause();
    ~CPause();
    CPause(const CPause&) = delete;
    CPause& operator=(const CPause&) = delete;

    // Waits for `wait`, or until Interrupt(); true when interrupted (now or at any time before).
    bool Wait(std::chrono::milliseconds wait);
    // Ends the waits in progress, and every later one, at once.
    void Interrupt();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
