// Start-up's choice of road: the builds and copies that can never install an update stay on the
// normal road without asking the vendor, a refused release is remembered in the user's state, and a
// silent vendor costs a few seconds at most.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/update/FakeVendor.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/StartRoad.h"

namespace {

// Sets an environment variable for one scope.
class CScopedEnv {
public:
    // A null `value` removes the variable for the scope. The name is kept as a pointer, so it must
    // outlive the object; the string literals used here do.
    CScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied before setenv or unsetenv runs, because either may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old, m_bHadOld = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CScopedEnv() {
        if (m_bHadOld)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set but empty; m_old is empty in both
    // cases.
    bool m_bHadOld = false;
};

// Only an absolute XDG_STATE_HOME counts. Unset, empty and relative values all fall back to
// .local/state under HOME, and without HOME to the home directory in the password database.
TEST(RefusedReleasesTest, StateDirectoryFollowsXdgStateHomeThenHome) {
    const struct {
        const char* name;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"XDG_STATE_HOME set", "/x/state", "/home/u", "/x/state/orlapen/refused-releases"},
        {"XDG_STATE_HOME unset", nullptr, "/home/u", "/home/u/.local/state/orlapen/refused-releases"},
        {"XDG_STATE_HOME empty", "", "/home/u", "/home/u/.local/state/orlapen/refused-releases"},
        {"XDG_STATE_HOME relative", "state", "/home/u", "/home/u/.local/state/orlapen/refused-releases"},
        {"neither: the home the password database gives", nullptr, nullptr,
         std::string(getpwuid(geteuid())->pw_dir) + "/.local/state/orlapen/refused-releases"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both guards end with the iteration, so each row starts from the environment the test was
        // run with.
        CScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        CScopedEnv home("HOME", c.home);
        EXPECT_EQ(RefusedReleasesPath(), c.expected);
    }
}

TEST(RefusedReleasesTest, RecordsTagsInAPrivateFile) {
    CSandbox sandbox;
    // None of the directories below the sandbox exists yet: asking must cope with that, and the
    // first record has to create the whole chain.
    const std::string path = sandbox.Path("state/deeper/orlapen/refused-releases");
    EXPECT_FALSE(IsRefusedRelease(path, "v20991231")) << "no state yet";

    ASSERT_TRUE(RecordRefusedRelease(path, "v20991231"));
    ASSERT_TRUE(RecordRefusedRelease(path, "v20991231")); // once is enough
    ASSERT_TRUE(RecordRefusedRelease(path, "v21000101"));
    EXPECT_TRUE(IsRefusedRelease(path, "v20991231"));
    EXPECT_TRUE(IsRefusedRelease(path, "v21000101"));
    EXPECT_FALSE(IsRefusedRelease(path, "v20991230"));
    // One tag to a line, in the order recorded. Three calls leave two lines, because the repeated
    // tag adds none.
    EXPECT_EQ(ReadFileBytes(path), "v20991231\nv21000101\n");
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(FileMode(sandbox.Path("state/deeper/orlapen")), 0700u);
    EXPECT_FALSE(RecordRefusedRelease(path, "v2099")) << "not a tag";
}

TEST(RefusedReleasesTest, DamagedStateCountsAsNothingRefused) {
    CSandbox sandbox;
    // A line counts only when it equals the tag exactly, so a trailing CR spoils it while junk on
    // other lines does not. The binary row passes its length, 9, because the text starts with a
    // NUL and would otherwise end up empty.
    const struct {
        const char* name;
        std::string content;
        bool bRefused;
    } cases[] = {
        {"binary junk", std::string("\x00\xff\x80v2099\x00", 9), false},
        {"tag with CR", "v20991231\r\n", false},
        {"tag among junk lines", "garbage\nv20991231\n#\n", true},
        {"no final line end", "v20991231", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sandbox.Path("refused-releases");
        ASSERT_TRUE(WriteFileBytes(path, c.content, 0600));
        EXPECT_EQ(IsRefusedRelease(path, "v20991231"), c.bRefused);
        EXPECT_TRUE(RecordRefusedRelease(path, "v21000101")) << "damaged state must not stop a record";
        // This matters most after the row without a final line end: a tag simply appended there
        // would give "v20991231v21000101", a line that matches neither release.
        EXPECT_TRUE(IsRefusedRelease(path, "v21000101"));
    }
    // A directory where the file should be: unreadable, and nothing can be recorded; never fatal.
    const std::string dirPath = sandbox.Path("a-directory");
    ASSERT_EQ(mkdir(dirPath.c_str(), 0700), 0);
    EXPECT_FALSE(IsRefusedRelease(dirPath, "v20991231"));
    EXPECT_FALSE(RecordRefusedRelease(dirPath, "v20991231"));
    // An empty path behaves like an unusable one: nothing counts as refused, and the record
    // reports failure.
    EXPECT_FALSE(IsRefusedRelease("", "v20991231"));
    EXPECT_FALSE(RecordRefusedRelease("", "v20991231"));
}

// Gives ChooseStartRoad an environment in which an update is possible: a replaceable program,
// self-update on, one trusted key and a newer release on offer. Each test then takes away what it
// wants to examine. No network is used.
class StartRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFileBytes(m_strProgram, "program", 0755));
        m_env.bSelfUpdate = true;
        m_env.trustedKeys = {CTestKey::Make().publicKey};
        m_env.strStatePath = m_sandbox.Path("state/orlapen/refused-releases");
        m_env.fetchNewerRelease = [this](const std::string&, const std::atomic<bool>&) {
            ++m_nFetches;
            return m_offered;
        };
    }

    CSandbox m_sandbox;
    // Built from m_sandbox, which must therefore stay declared before it.
    std::string m_strProgram = m_sandbox.Path("Orlapen");
    CStartRoadEnv m_env;
    std::optional<std::string> m_offered = "v20991231";
    int m_nFetches = 0;
};

TEST_F(StartRoadTest, TakesTheUpdateRoadOnlyWhenAnUpdateCouldBeInstalled) {
    // The fetch count shows the order of the checks. Self-update off or no key ends the choice
    // before the vendor is asked (0), whereas a refused release can only be recognised once its
    // tag is known (1).
    const struct {
        const char* name;
        bool bSelfUpdate;
        bool bKeys;
        bool bRefusedBefore;
        std::optional<std::string> offered;
        bool bUpdate;
        int nFetches;
        const char* note; // the start of what the main window is told
    } cases[] = {
        {"newer release", true, true, false, "v20991231", true, 1, ""},
        {"no newer release", true, true, false, std::nullopt, false, 1, ""},
        {"self-update off in this build", false, true, false, "v20991231", false, 0, ""},
        {"no trusted key in this build", true, false, false, "v20991231", false, 0,
         "updates are off in this build (it trusts no vendor key)"},
        {"release refused before", true, true, true, "v20991231", false, 1,
         "release v20991231 was refused before and is not tried again ("},
        {"another release than the refused one", true, true, true, "v21000101", true, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state directory for each row, so that a refusal recorded for one row can't affect
        // the next.
        CSandbox state;
        m_env.strStatePath = state.Path("orlapen/refused-releases");
        if (c.bRefusedBefore) {
            ASSERT_TRUE(RecordRefusedRelease(m_env.strStatePath, "v20991231"));
        }
        m_env.bSelfUpdate = c.bSelfUpdate;
        m_env.trustedKeys = c.bKeys ? std::vector<PublicKey>{CTestKey::Make().publicKey} : std::vector<PublicKey>{};
        m_offered = c.offered;
        m_nFetches = 0;

        const StartRoad road = ChooseStartRoad(m_strProgram, m_env);
        EXPECT_EQ(road.bUpdate, c.bUpdate);
        // The tag the note names, when it is about a refused release.
        const bool bNamesTag = c.bUpdate || road.note == StartNote::refusedBefore;
        // The offer is dereferenced only when a tag is expected, which keeps the row without an
        // offer from reading an empty optional.
        EXPECT_EQ(road.strTag, bNamesTag ? *c.offered : std::string());
        EXPECT_EQ(road.note == StartNote::none, *c.note == '\0');
        EXPECT_EQ(m_nFetches, c.nFetches);
        EXPECT_EQ(road.strNote.substr(0, std::strlen(c.note)), c.note);
        // The comparison above checks only the beginning, and an empty expectation would match any
        // note. This line makes sure that such a row really has none.
        EXPECT_EQ(road.strNote.empty(), *c.note == '\0');
    }
}

TEST_F(StartRoadTest, AProgramThatCannotBeRenamedStaysOnTheNormalRoad) {
    // Shows first that the fixture's program can be replaced, so the refusals below come from the
    // paths and not from the sandbox.
    EXPECT_TRUE(CanReplaceProgram(m_strProgram));
    // The /proc row names a file that exists but can't be renamed even by root, so it also holds
    // where the tests run with full rights.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", m_sandbox.Path("missing")},
        {"no directory part", "Orlapen"},
        {"empty", ""},
        {"read-only file system", "/proc/self/status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CanReplaceProgram(c.path));
        m_nFetches = 0;
        const StartRoad road = ChooseStartRoad(c.path, m_env);
        EXPECT_FALSE(road.bUpdate);
        EXPECT_EQ(road.strNote, "updates are off for this copy: this user cannot replace " + c.path);
        // The copy is checked before the vendor is asked, so a start that could never install
        // anything costs no request.
        EXPECT_EQ(m_nFetches, 0);
    }
}

// A vendor that accepts the connection and never answers: the check gives up at its own limit.
TEST(FetchNewerReleaseTest, GivesUpOnASilentVendor) {
    CSilentVendor vendor;
    ASSERT_TRUE(vendor.Started());
    const std::string baseUrl = vendor.BaseUrl();

    // The steady clock does not jump when the system time is set, so the measured wait stays true.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FetchNewerRelease(baseUrl).has_value());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("silent vendor: the check gave up after %.2f s (limit %ld ms)\n", seconds, MANIFEST_TOTAL_MS);
    // Far from the HTTP client's 30 s, whatever the machine's load.
    EXPECT_LT(seconds, 20.0);
}

// Goes over real HTTP to a local vendor. The manifest must be exactly a tag newer than this
// build's own: v20170506 equals it and gives nothing, and so does a newer tag followed by a line
// end.
TEST(FetchNewerReleaseTest, ReturnsTheNewerTag) {
    const struct {
        std::string manifest;
        std::optional<std::string> expected;
    } cases[] = {{"v20991231", "v20991231"}, {"v20170506", std::nullopt}, {"v20991231\n", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        CFakeVendor vendor({}, c.manifest);
        ASSERT_TRUE(vendor.Started());
        EXPECT_EQ(FetchNewerRelease(vendor.BaseUrl()), c.expected);
    }
}

} // namespace
