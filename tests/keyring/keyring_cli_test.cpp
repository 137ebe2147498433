// The command-line program with a keyring (with-keyring.sh): --remember, stored passwords,
// --forget, --no-keyring and --no-prompt, against the simulated site on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"
#include "tests/support/CliRunner.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using platform::KeyringStatus;
using testsupport::CliResult;
using testsupport::RunCli;

std::string Utf8(const std::string& cp936) { return platform::Cp936ToUtf8(cp936); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class KeyringCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start());
        char dir[] = "/tmp/orlapen-keyring-cli-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_logs = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_logs); }

    CliEnvironment Env() const {
        CliEnvironment env = testsupport::SiteEnvironment(m_site.BaseUrl());
        env.runLogDir = m_logs + "/logs";
        return env;
    }
    CliResult Run(std::vector<std::string> args, const std::string& input) {
        return RunCli(std::move(args), input, Env());
    }
    platform::KeyringReply Stored(const std::string& account) const {
        return platform::LookupPassword(m_site.BaseUrl(), account);
    }
    // Everything the runs wrote to their run logs so far.
    std::string RunLogs() const {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_logs + "/logs", ignored)) {
            std::ifstream in(entry.path());
            std::stringstream content;
            content << in.rdbuf();
            text += content.str();
        }
        return text;
    }
    // The password shows nowhere the run wrote.
    void ExpectNowhere(const std::string& password, const CliResult& result) const {
        EXPECT_FALSE(Has(result.out, password)) << result.out;
        EXPECT_FALSE(Has(result.err, password)) << result.err;
        EXPECT_FALSE(Has(RunLogs(), password));
    }

    sitesim::SiteSimulator m_site;
    std::string m_logs;
};

// --remember stores the password once the site has taken it, never before, and never one it
// refused. The first sign-in answer is lost (503), and while the run waits to try again the
// keyring is looked at: it must not hold the password yet.
TEST_F(KeyringCli, RememberStoresOnlyAfterTheSiteTookThePassword) {
    const struct {
        const char* name;
        std::string password;
        int status;
        KeyringStatus stored;
    } cases[] = {
        {"taken", "demo123", kCliDone, KeyringStatus::Done},
        {"refused", "wrong-password", kCliSignInFailed, KeyringStatus::NotStored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(platform::ForgetPassword(m_site.BaseUrl(), "demo").status, KeyringStatus::Done);
        m_site.AddFault({sitesim::Stage::LoginPost, sitesim::FaultKind::Status, 503, 1});
        const int before = m_site.RequestCount();
        auto duringSignIn = std::async(std::launch::async, [&] {
            for (int i = 0; i < 1000; ++i) {
                const auto log = m_site.RequestLog();
                for (std::size_t r = before; r < log.size(); ++r)
                    if (log[r].rfind("POST ", 0) == 0)
                        return Stored("demo").status;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return KeyringStatus::Unavailable; // no sign-in seen at all
        });
        CliEnvironment env = Env();
        env.retryWait = std::chrono::milliseconds(1500);
        const CliResult result = RunCli({"--remember", "demo"}, c.password + "\n", env);

        EXPECT_EQ(duringSignIn.get(), KeyringStatus::NotStored) << "stored before the sign-in";
        EXPECT_EQ(result.status, c.status);
        const platform::KeyringReply stored = Stored("demo");
        EXPECT_EQ(stored.status, c.stored);
        const std::size_t signedIn = result.out.find(Utf8("登录成功"));
        const std::size_t saved = result.out.find(Utf8("密码已保存到密钥环"));
        if (c.stored == KeyringStatus::Done) {
            EXPECT_EQ(stored.password, c.password);
            ASSERT_NE(saved, std::string::npos) << result.out;
            EXPECT_LT(signedIn, saved);
        } else {
            EXPECT_EQ(saved, std::string::npos) << result.out;
        }
        ExpectNowhere(c.password, result);
        m_site.ClearFaults();
    }
}

// A stored password is used without asking; only the accounts without one are read from standard
// input, in order. --no-keyring neither reads nor writes the keyring.
TEST_F(KeyringCli, StoredPasswordsAreUsedUnlessTheKeyringIsOff) {
    ASSERT_EQ(platform::StorePassword(m_site.BaseUrl(), "demo", "demo123").status, KeyringStatus::Done);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string errHas; // UTF-8
    } cases[] = {
        {"stored, nothing typed", {"demo"}, "", kCliDone, ""},
        {"one stored, one typed", {"demo", "demo2"}, "demo456\n", kCliDone, ""},
        {"no-keyring asks", {"--no-keyring", "demo"}, "", kCliUsage, Utf8("请填写密码")},
        {"no-keyring with a typed password", {"--no-keyring", "demo2"}, "demo456\n", kCliDone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = Run(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_TRUE(Has(result.err, c.errHas)) << result.err;
        ExpectNowhere("demo123", result);
    }
    EXPECT_EQ(Stored("demo2").status, KeyringStatus::NotStored) << "--no-keyring stored a password";
}

// A stored password the site refuses fails the sign-in as any other, with a line saying where the
// password came from; the item stays until --remember replaces it.
TEST_F(KeyringCli, AWrongStoredPasswordIsKeptAndCanBeReplaced) {
    ASSERT_EQ(platform::StorePassword(m_site.BaseUrl(), "demo", "outdated").status, KeyringStatus::Done);
    CliResult result = Run({"demo"}, "");
    EXPECT_EQ(result.status, kCliSignInFailed);
    EXPECT_TRUE(Has(result.out, "orlapen-cli --remember demo")) << result.out;
    EXPECT_EQ(Stored("demo").password, "outdated");
    ExpectNowhere("outdated", result);

    result = Run({"--remember", "demo"}, "demo123\n");
    EXPECT_EQ(result.status, kCliDone);
    EXPECT_EQ(Stored("demo").password, "demo123");
}

// --forget deletes, says so per account (one never stored included) and studies nothing.
TEST_F(KeyringCli, ForgetDeletesAndStudiesNothing) {
    ASSERT_EQ(platform::StorePassword(m_site.BaseUrl(), "demo", "demo123").status, KeyringStatus::Done);
    ASSERT_EQ(platform::StorePassword("http://elsewhere.invalid", "demo", "kept").status, KeyringStatus::Done);
    const CliResult result = Run({"--forget", "demo", "demo2"}, "");
    EXPECT_EQ(result.status, kCliDone);
    EXPECT_EQ(result.out, Utf8("账号 demo：已删除保存的密码\n账号 demo2：已删除保存的密码\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Stored("demo").status, KeyringStatus::NotStored);
    EXPECT_EQ(platform::LookupPassword("http://elsewhere.invalid", "demo").password, "kept");
    EXPECT_EQ(m_site.RequestCount(), 0);
}

// --no-prompt (a timer, nobody at the keyboard): an account without a stored password fails at
// once with a line saying how to store one, and standard input is never read; the others run.
TEST_F(KeyringCli, NoPromptNeverReadsAPassword) {
    ASSERT_EQ(platform::StorePassword(m_site.BaseUrl(), "demo", "demo123").status, KeyringStatus::Done);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string errHas;  // UTF-8
        std::string outEnds; // UTF-8
    } cases[] = {
        {"nothing stored", {"--no-prompt", "demo2"}, kCliSignInFailed, "orlapen-cli --remember demo2", ""},
        {"one stored", {"--no-prompt", "demo", "demo2"}, kCliSignInFailed, "orlapen-cli --remember demo2",
         Utf8("账号 demo：全部课程已完成\n账号 demo2：没有保存的密码，未登录\n")},
        {"all stored", {"demo", "--no-prompt"}, kCliDone, "", Utf8("未完成 0 门\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pipe that holds a password and never ends: a read would take it, a second would hang.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], "demo456\n", 8), 8);
        const int savedStdin = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        clearerr(stdin);
        const CliResult result = testsupport::RunCliOnCurrentStdin(c.args, Env());
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        clearerr(stdin);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char left[16] = {};
        EXPECT_EQ(read(fds[0], left, sizeof left), 8) << "standard input was read";
        close(fds[0]);
        close(fds[1]);

        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(Has(result.err, c.errHas)) << result.err;
        EXPECT_TRUE(result.out.size() >= c.outEnds.size() &&
                    result.out.compare(result.out.size() - c.outEnds.size(), c.outEnds.size(), c.outEnds) == 0)
            << result.out;
        for (const std::string& request : m_site.RequestLog())
            EXPECT_FALSE(Has(request, "KJ2017004")) << "demo2 was studied";
    }
}

// Options that contradict each other are usage errors, before anything is read or stored.
TEST_F(KeyringCli, ContradictingOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--remember", "--forget", "demo"},
        {"--remember", "--no-keyring", "demo"},
        {"--remember", "--no-prompt", "demo"},
        {"--forget", "--no-keyring", "demo"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const CliResult result = Run(args, "demo123\n");
        EXPECT_EQ(result.status, kCliUsage);
        EXPECT_TRUE(Has(result.err, args[0]) && Has(result.err, args[1])) << result.err;
    }
    EXPECT_EQ(Stored("demo").status, KeyringStatus::NotStored);
    EXPECT_EQ(m_site.RequestCount(), 0);
}

} // namespace
