// Stop requests from outside, as Linux sends them: real signals raised at the process. What the
// front ends rely on: each is recorded under its number, the listener hears of it on a thread of
// its own (never inside the handler, never on the raising thread), a replaced listener is never
// called again, and a blocking read ends when one comes. Linux only: on Windows the requests are
// console events, which need a console (a Windows program under Wine gets one from a terminal).
#include "platform/StopRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

// What a listener heard, and on which thread; waits for it with a generous bound.
class CHeard {
public:
    std::function<void(int)> Listener() {
        return [this](int stop) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stops.push_back(stop);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_stops.size() >= count; });
    }
    std::vector<int> Stops() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stops;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_stops;
    std::vector<std::thread::id> m_threads;
};

class StopRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::WatchStopRequests();
        platform::ClearStopRequest();
    }
    void TearDown() override {
        platform::SetStopListener(nullptr);
        platform::ClearStopRequest();
    }
};

TEST_F(StopRequestsTest, EachSignalIsRecordedAndHeardOffTheRaisingThread) {
    CHeard heard;
    platform::SetStopListener(heard.Listener());
    EXPECT_EQ(platform::StopRequest(), 0);
    const struct {
        int signal;
        int stop;
    } cases[] = {{SIGINT, platform::STOP_INTERRUPT}, {SIGTERM, platform::STOP_TERMINATE}, {SIGHUP, platform::STOP_HANGUP}};
    std::vector<int> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_EQ(std::raise(c.signal), 0); // the process goes on: the request is only recorded
        EXPECT_EQ(platform::StopRequest(), c.stop);
        expected.push_back(c.stop);
        ASSERT_TRUE(heard.WaitFor(expected.size()));
        EXPECT_EQ(heard.Stops(), expected);
        EXPECT_NE(heard.Threads().back(), std::this_thread::get_id());
    }
    platform::ClearStopRequest();
    EXPECT_EQ(platform::StopRequest(), 0);
}

TEST_F(StopRequestsTest, AReplacedListenerIsNeverCalledAgain) {
    CHeard first, second;
    platform::SetStopListener(first.Listener());
    std::raise(SIGTERM);
    ASSERT_TRUE(first.WaitFor(1));

    platform::SetStopListener(second.Listener());
    std::raise(SIGHUP);
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(second.Stops(), std::vector<int>{platform::STOP_HANGUP});
    EXPECT_EQ(first.Stops(), std::vector<int>{platform::STOP_TERMINATE});
}

// Taking the listener away waits for its call in flight, so that what it uses may go right after
// (the desktop program's application object).
TEST_F(StopRequestsTest, RemovingTheListenerWaitsForItsCallInFlight) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> left{false};
    std::atomic<bool> firstCall{true};
    platform::SetStopListener([&, released](int) {
        if (!firstCall.exchange(false))
            return;
        entered.set_value();
        released.wait_for(std::chrono::seconds(30));
        left = true;
    });
    std::raise(SIGTERM);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto removing = std::async(std::launch::async, [&] {
        platform::SetStopListener(nullptr);
        return left.load(); // the call in flight must be over by now
    });
    // Gives a removal that did not wait the time to return first; it cannot fail a right one.
    removing.wait_for(std::chrono::milliseconds(200));
    release.set_value();
    EXPECT_TRUE(removing.get()) << "the listener was taken away while its call still ran";
}

// A blocking read (a password prompt's) ends with the stop instead of waiting for input.
TEST_F(StopRequestsTest, ABlockingReadEndsWhenAStopComes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::promise<pthread_t> reader;
    auto reading = std::async(std::launch::async, [&] {
        reader.set_value(pthread_self());
        char byte;
        return read(fds[0], &byte, 1);
    });
    const pthread_t thread = reader.get_future().get();
    // Signals the reader until its read gives up (the first may come before the read starts).
    std::future_status status = std::future_status::timeout;
    for (int i = 0; i < 300 && status != std::future_status::ready; ++i) {
        pthread_kill(thread, SIGTERM);
        status = reading.wait_for(std::chrono::milliseconds(100));
    }
    if (status != std::future_status::ready) {
        EXPECT_EQ(write(fds[1], "x", 1), 1) << "unblocks the read before failing";
    }
    EXPECT_EQ(status, std::future_status::ready) << "the read went on after the stop";
    EXPECT_EQ(reading.get(), -1);
    EXPECT_EQ(platform::StopRequest(), platform::STOP_TERMINATE);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
