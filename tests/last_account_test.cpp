// The remembered account and the per-user directories it lives in.
#include "engine/LastAccount.h"
#include "platform/UserDirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Returns the permission bits, with setuid, setgid and sticky, of the entry itself, since lstat
// does not follow a symbolic link. A missing path gives 0, which matches neither 0700 nor 0600, so
// the mode checks fail on it.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class LastAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orlapen-account-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Neither "config" nor "orlapen" exists yet: loading first meets a missing directory, and
        // saving has to create both levels.
        m_config = (m_root / "config" / "orlapen").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root;
    std::string m_config;
};

TEST_F(LastAccountTest, RemembersTheLastAccountPrivately) {
    EXPECT_EQ(LoadLastAccount(m_config), "") << "nothing remembered yet";
    ASSERT_TRUE(SaveLastAccount(m_config, "110101199003077777"));
    // The second save has to replace the first, and its name is not plain ASCII.
    ASSERT_TRUE(SaveLastAccount(m_config, "张三01"));
    EXPECT_EQ(LoadLastAccount(m_config), "张三01");
    EXPECT_EQ(ModeOf(m_config), 0700u);
    EXPECT_EQ(ModeOf(fs::path(m_config) / "account"), 0600u);
    EXPECT_FALSE(fs::exists(fs::path(m_config) / "account.new"));
}

TEST_F(LastAccountTest, ACorruptOrUnreadableFileIsNoAccount) {
    const fs::path file = fs::path(m_config) / "account";
    const struct {
        const char* name;
        // A std::string because one case holds a NUL: its explicit length of 5 keeps "ab", NUL,
        // "c" and the newline, where a plain literal would end at "ab".
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"two lines", "a\nb\n"},
        {"control bytes", std::string("ab\0c\n", 5)},
        {"not UTF-8", "\xC3\x28\xFF\n"},
        {"far too long", std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_config);
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the load.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(LoadLastAccount(m_config), "");
    }
    fs::remove(file);
    // The file had to go first, as create_directory makes nothing over an existing file.
    fs::create_directory(file); // a directory in its place
    EXPECT_EQ(LoadLastAccount(m_config), "");
    EXPECT_FALSE(SaveLastAccount(m_config, "demo"));
}

TEST_F(LastAccountTest, RefusesToRememberWhatIsNoAccount) {
    EXPECT_FALSE(SaveLastAccount(m_config, ""));
    EXPECT_FALSE(SaveLastAccount(m_config, "a\nb"));
    EXPECT_FALSE(fs::exists(fs::path(m_config) / "account"));
}

TEST(UserDirs, FollowTheBaseDirectoryVariables) {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};
    std::string saved[3];
    // Tells an unset variable from an empty one, so that the restore can put back either.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    // A null pointer stands for an unset variable. In the last case an empty and a relative value
    // both count as unset, and the paths fall back to HOME.
    const struct {
        const char* home;
        const char* config;
        const char* state;
        const char* configDir;
        const char* stateDir;
    } cases[] = {
        {"/home/u", nullptr, nullptr, "/home/u/.config/orlapen", "/home/u/.local/state/orlapen"},
        {"/home/u", "/cfg", "/st", "/cfg/orlapen", "/st/orlapen"},
        {"/home/u", "", "relative", "/home/u/.config/orlapen", "/home/u/.local/state/orlapen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.state ? c.state : "(unset)"));
        setenv("HOME", c.home, 1);
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(platform::ConfigDir(), c.configDir);
        EXPECT_EQ(platform::StateDir(), c.stateDir);
    }
    // The environment belongs to the whole process. The checks above are EXPECTs, which do not
    // return early, so a failed one still reaches this restore.
    for (int i = 0; i < 3; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

} // namespace
