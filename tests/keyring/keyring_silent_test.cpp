// A Secret Service that owns its name and never answers (SilentSecretService.py on a private bus),
// the way a hung daemon or an unlock prompt nobody answers behaves: every call gives up at the
// time limit and says the keyring did not answer, and the command-line program goes on without
// it. (A test timeout, not a timed assertion, stands guard against a hang.)
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"
#include "tests/support/CliRunner.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using platform::KeyringStatus;

TEST(SilentKeyring, EveryCallGivesUpAndSaysSo) {
    const struct {
        const char* name;
        platform::KeyringReply (*call)();
    } cases[] = {
        {"lookup", [] { return platform::LookupPassword("http://127.0.0.1:1", "demo"); }},
        {"store", [] { return platform::StorePassword("http://127.0.0.1:1", "demo", "demo123"); }},
        {"forget", [] { return platform::ForgetPassword("http://127.0.0.1:1", "demo"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::KeyringReply reply = c.call();
        EXPECT_EQ(reply.status, KeyringStatus::Unavailable);
        EXPECT_EQ(reply.trouble, platform::KeyringTrouble::NoAnswer);
        EXPECT_EQ(reply.reason, "密钥环未响应") << platform::Cp936ToUtf8(reply.reason);
    }
}

TEST(SilentKeyring, RememberIsRefusedAndTheRunGoesOn) {
    sitesim::SiteSimulator site;
    ASSERT_TRUE(site.Start());
    const testsupport::CliResult result = testsupport::RunCli({"--remember", "demo"}, "demo123\n",
                                                              testsupport::SiteEnvironment(site.BaseUrl()));
    EXPECT_EQ(result.status, kCliDone);
    EXPECT_EQ(result.err, platform::Cp936ToUtf8("密钥环不可用（密钥环未响应），密码不会被保存\n"));
}

// A keyring that is there but does not answer is news, unlike a machine without a bus.
TEST(SilentKeyring, APlainRunSaysSoAndAsks) {
    sitesim::SiteSimulator site;
    ASSERT_TRUE(site.Start());
    const testsupport::CliResult result =
        testsupport::RunCli({"demo"}, "demo123\n", testsupport::SiteEnvironment(site.BaseUrl()));
    EXPECT_EQ(result.status, kCliDone);
    EXPECT_EQ(result.err, platform::Cp936ToUtf8("密钥环不可用（密钥环未响应），未使用保存的密码\n"));
}

} // namespace
