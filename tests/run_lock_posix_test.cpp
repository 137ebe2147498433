// The lock of a process that is killed goes with it: the next run is never blocked by a crash.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/RunLock.h"
#include "tests/support/ScratchDir.h"

namespace {

using platform::CRunLock;

TEST(RunLockAcrossProcesses, AnotherProcessIsRefusedAndAKilledHolderLeavesNoLock) {
    testsupport::CScratchDir scratch;
    const std::string dir = scratch.Path("runs");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const CRunLock lock("demo", dir);
        const char state = lock.GetState() == CRunLock::State::Held ? 'H' : 'x';
        (void)!write(ready[1], &state, 1);
        pause(); // studying, until it is killed
        _exit(0);
    }
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    ASSERT_EQ(state, 'H');
    EXPECT_EQ(CRunLock("demo", dir).GetState(), CRunLock::State::Busy);

    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(CRunLock("demo", dir).GetState(), CRunLock::State::Held);
}

} // namespace
