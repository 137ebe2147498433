// The pause between a run's requests: never shorter than asked, ended at once by an interrupt from
// another thread, and over at once for every wait after one.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Pause.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(PauseTest, LastsAtLeastTheTimeAskedForWhenNothingInterrupts) {
    platform::CPause pause;
    for (const auto wait : {0ms, 1ms, 20ms, 120ms}) {
        SCOPED_TRACE(wait.count());
        const Clock::time_point started = Clock::now();
        EXPECT_FALSE(pause.Wait(wait));
        EXPECT_GE(Clock::now() - started, wait);
    }
}

TEST(PauseTest, AnInterruptEndsALongWaitAndEveryLaterOne) {
    platform::CPause pause;
    std::thread interrupter([&pause] {
        std::this_thread::sleep_for(50ms);
        pause.Interrupt();
    });
    // An hour: only the interrupt can end it within the test's time limit.
    EXPECT_TRUE(pause.Wait(std::chrono::hours(1)));
    interrupter.join();
    EXPECT_TRUE(pause.Wait(std::chrono::hours(1)));
    EXPECT_TRUE(pause.Wait(0ms));
}

} // namespace
