// The private directory that holds the cookie files: which place is taken, which are refused, and
// the fresh directory made when no usual place can be used.
#include "platform/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own tree under /tmp: run (0700) plays the runtime directory and tmp the
// shared one. Both paths are passed to UserTempDirIn, so the tests never depend on the machine's
// real ones.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/orlapen-tempdir-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_run = m_root / "run";
        m_tmp = m_root / "tmp";
        ASSERT_EQ(mkdir(m_run.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_tmp.c_str(), 01777), 0);
        // The trailing slash belongs to the expected result: for effective user 1000 this is
        // <root>/tmp/orlapen-1000/, compared as a whole string.
        m_usual = (m_tmp / ("orlapen-" + std::to_string(geteuid()))).string() + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root, m_run, m_tmp;
    std::string m_usual; // tmp/orlapen-<uid>/
};

// The mask 07777 keeps the sticky and set-id bits, so a comparison with 0700 also fails when one
// of those is set. If lstat fails, the expectation is recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(TempDirTest, TakesTheRuntimeDirectoryWhenItIsPrivate) {
    const std::string dir = platform::UserTempDirIn(m_run.c_str(), m_tmp);
    EXPECT_EQ(dir, (m_run / "orlapen").string() + "/");
    EXPECT_EQ(ModeOf(dir), 0700u);
    // Asked again, the same directory.
    EXPECT_EQ(platform::UserTempDirIn(m_run.c_str(), m_tmp), dir);
}

TEST_F(TempDirTest, RefusesWhatIsNotThisUsersAlone) {
    const fs::path mine = m_run / "orlapen";
    const fs::path elsewhere = m_root / "elsewhere";
    // The lambdas capture nothing, which is what lets them convert to plain function pointers; the
    // paths therefore come in as arguments.
    const struct {
        const char* name;
        void (*prepare)(const fs::path& run, const fs::path& mine, const fs::path& elsewhere);
        bool needsRoot;
    } cases[] = {
        {"runtime directory open to others", [](const fs::path& run, const fs::path&, const fs::path&) {
             chmod(run.c_str(), 0755);
         }, false},
        {"our directory open to the group", [](const fs::path&, const fs::path& mine, const fs::path&) {
             mkdir(mine.c_str(), 0770);
             // mkdir's mode is cut by the umask (0770 under 022 becomes 0750), so chmod sets the
             // exact bits.
             chmod(mine.c_str(), 0770);
         }, false},
        {"our directory is a symlink to a private one",
         [](const fs::path&, const fs::path& mine, const fs::path& elsewhere) {
             // The target is private and the user's own, which leaves the link itself as the only
             // ground for refusal.
             mkdir(elsewhere.c_str(), 0700);
             symlink(elsewhere.c_str(), mine.c_str());
         }, false},
        {"our directory belongs to another user", [](const fs::path&, const fs::path& mine, const fs::path&) {
             mkdir(mine.c_str(), 0700);
             // The mode stays 0700, so only the owner is wrong. Giving a directory away needs
             // root, hence the flag.
             EXPECT_EQ(chown(mine.c_str(), 65534, 65534), 0);
         }, true},
        {"our name is a file", [](const fs::path&, const fs::path& mine, const fs::path&) {
             close(creat(mine.c_str(), 0600));
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        std::error_code ignored;
        // Earlier cases leave a directory, link or file behind. remove_all deletes a link but not
        // its target, so elsewhere is cleared separately.
        fs::remove_all(mine, ignored);
        fs::remove_all(elsewhere, ignored);
        fs::remove_all(m_usual, ignored);
        // Undoes the first case's 0755; otherwise the later cases would be refused for run's mode
        // and prove nothing about their own.
        chmod(m_run.c_str(), 0700);
        c.prepare(m_run, mine, elsewhere);

        EXPECT_EQ(platform::UserTempDirIn(m_run.c_str(), m_tmp), m_usual);
        EXPECT_EQ(ModeOf(m_usual), 0700u);
    }
}

TEST_F(TempDirTest, WithoutARuntimeDirectoryTakesTheSharedOne) {
    EXPECT_EQ(platform::UserTempDirIn(nullptr, m_tmp), m_usual);
    // A relative path counts as no runtime directory, just like null.
    EXPECT_EQ(platform::UserTempDirIn("relative/run", m_tmp), m_usual);
}

// Neither usual place can be used: a fresh private directory, never the current one, gone once the
// process has ended. In a child process, since the fresh directory is made once per process.
TEST_F(TempDirTest, FallsBackToAFreshPrivateDirectoryRemovedAtExit) {
    ASSERT_EQ(mkdir(m_usual.c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_usual.c_str(), 0777), 0); // someone made it open to all: refused
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through the pipe and its exit status, because a failed gtest assertion
        // here would not reach the parent's results.
        close(fds[0]);
        const std::string dir = platform::UserTempDirIn(nullptr, m_tmp);
        struct stat st {};
        const bool isPrivate = lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
        const bool ok = write(fds[1], dir.data(), dir.size()) == static_cast<ssize_t>(dir.size());
        close(fds[1]);
        std::exit(ok && isPrivate ? 0 : 1); // a normal exit, as the programs end
    }
    // While the parent holds a write end open, read never reports the end and the loop below would
    // hang.
    close(fds[1]);
    std::string dir;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        dir.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // The child must have ended before the existence check below, since the directory lives as
    // long as its process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_FALSE(dir.empty());
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(dir.rfind((m_tmp / "orlapen-").string(), 0), 0u) << dir;
    EXPECT_NE(dir, m_usual);
    EXPECT_EQ(dir.back(), '/');
    EXPECT_FALSE(fs::exists(dir)) << "the fresh directory outlived its process";
}

} // namespace
