// No keyring to be had: no session bus at all, the way a server or a cron job runs. Each case makes
// its environment before anything talks to D-Bus, and has no DISPLAY, so nothing autolaunches a
// bus. The layer answers Unavailable at once, saying there is no bus; the command-line program
// refuses --remember with one line, fails --forget with status 4, fails --no-prompt with a line,
// and otherwise studies as it always did without a word about the keyring. (A test timeout, not a
// timed assertion, stands guard against a hang.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"
#include "tests/support/CliRunner.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using keyringtest::CScopedEnv;
using platform::KeyringStatus;
using testsupport::CliResult;

std::string Utf8(const std::string& cp936) { return platform::Cp936ToUtf8(cp936); }

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class NoSessionBus : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char dir[] = "/tmp/orlapen-no-bus-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_runtime = dir;
        // "dead": an address where nothing listens; "none": no address and no bus in the runtime
        // directory, where GLib looks next.
        const bool dead = std::string(GetParam()) == "dead";
        m_address = std::make_unique<CScopedEnv>("DBUS_SESSION_BUS_ADDRESS",
                                                 dead ? ("unix:path=" + m_runtime + "/bus").c_str() : nullptr);
        m_runtimeDir = std::make_unique<CScopedEnv>("XDG_RUNTIME_DIR", m_runtime.c_str());
        ASSERT_TRUE(m_site.Start());
    }
    void TearDown() override { std::filesystem::remove_all(m_runtime); }

    std::string m_runtime;
    CScopedEnv m_display{"DISPLAY", nullptr};
    CScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
    std::unique_ptr<CScopedEnv> m_address;
    std::unique_ptr<CScopedEnv> m_runtimeDir;
    sitesim::SiteSimulator m_site;
};

TEST_P(NoSessionBus, EveryCallIsUnavailable) {
    const platform::KeyringReply replies[] = {
        platform::LookupPassword(m_site.BaseUrl(), "demo"),
        platform::StorePassword(m_site.BaseUrl(), "demo", "demo123"),
        platform::ForgetPassword(m_site.BaseUrl(), "demo"),
    };
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, KeyringStatus::Unavailable);
        EXPECT_EQ(reply.trouble, platform::KeyringTrouble::NoSessionBus);
        EXPECT_EQ(reply.reason, "没有可用的会话总线");
        EXPECT_TRUE(reply.password.empty());
    }
}

TEST_P(NoSessionBus, TheProgramStudiesAsBefore) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string errHas; // UTF-8; the whole of stderr is this one line
        int requests;       // whether the site was asked at all
    } cases[] = {
        {"remember refused, the run goes on", {"--remember", "demo"}, "demo123\n", kCliDone, Utf8("密码不会被保存"), 1},
        {"a plain run: not a word of the keyring", {"demo"}, "demo123\n", kCliDone, "", 1},
        {"two accounts: not a word either", {"demo", "demo2"}, "demo123\ndemo456\n", kCliDone, "", 1},
        {"no keyring: not a word", {"--no-keyring", "demo"}, "demo123\n", kCliDone, "", 1},
        {"forget", {"--forget", "demo"}, "", kCliSystemUnavailable, Utf8("未能删除保存的密码"), 0},
        {"no prompt", {"--no-prompt", "demo"}, "demo123\n", kCliSignInFailed, Utf8("密钥环不可用"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sitesim::SiteSimulator site; // fresh progress for each case
        ASSERT_TRUE(site.Start());
        const CliResult result =
            testsupport::RunCli(c.args, c.input, testsupport::SiteEnvironment(site.BaseUrl()));
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_EQ(Lines(result.err), c.errHas.empty() ? 0u : 1u) << result.err;
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
        if (!c.errHas.empty()) {
            EXPECT_NE(result.err.find(Utf8("没有可用的会话总线")), std::string::npos) << "the reason: " << result.err;
        }
        EXPECT_EQ(site.RequestCount() > 0, c.requests > 0);
        EXPECT_EQ(result.out.find("demo123"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(DeadOrNone, NoSessionBus, ::testing::Values("dead", "none"));

} // namespace
