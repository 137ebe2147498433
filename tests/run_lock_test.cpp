// One study run of an account at a time: the lock file under the state directory, taken and let go
// as the processes that study take and drop it (here, objects of this process).
#include <gtest/gtest.h>

#include <optional>

#include "platform/RunLock.h"
#include "tests/support/ScratchDir.h"

namespace {

using platform::CRunLock;

TEST(RunLock, OneHolderPerAccountUntilItLetsGo) {
    testsupport::CScratchDir scratch;
    const std::string dir = scratch.Path("runs");
    std::optional<CRunLock> first(std::in_place, "demo", dir);
    ASSERT_EQ(first->GetState(), CRunLock::State::Held);
    EXPECT_EQ(CRunLock("demo", dir).GetState(), CRunLock::State::Busy);
    // Another account is another lock; so is the same name in another case or encoding.
    EXPECT_EQ(CRunLock("Demo", dir).GetState(), CRunLock::State::Held);
    EXPECT_EQ(CRunLock("\xd5\xc5\xc8\xfd", dir).GetState(), CRunLock::State::Held); // 张三
    first.reset();
    EXPECT_EQ(CRunLock("demo", dir).GetState(), CRunLock::State::Held);
}

TEST(RunLock, AnAccountNeverNamesAnotherPath) {
    testsupport::CScratchDir scratch;
    const std::string dir = scratch.Path("runs");
    for (const char* account : {"../escape", "a/b", "a\\b", "C:x", "..", "con"}) {
        const std::string path = platform::RunLockPath(account, dir);
        EXPECT_EQ(path.rfind(dir + "/", 0), 0u) << path;
        EXPECT_EQ(path.find_first_of("\\:", dir.size() + 1), std::string::npos) << path;
        EXPECT_EQ(path.find("..", dir.size()), std::string::npos) << path;
        EXPECT_EQ(CRunLock(account, dir).GetState(), CRunLock::State::Held) << account;
    }
}

TEST(RunLock, NoPlaceForTheFileMeansNoGuardNotARefusal) {
    testsupport::CScratchDir scratch;
    // A file where the directory should be.
    const std::string blocked = scratch.Path("runs");
    FILE* file = std::fopen(testsupport::FromUtf8(blocked).string().c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(CRunLock("demo", blocked).GetState(), CRunLock::State::NoLock);
}

} // namespace
