// A keyring that is locked (a screen lock, `secret-tool lock`) and whose unlock prompt cannot
// complete: with-keyring.sh gives the bus no display, so the prompter never shows. Every call
// answers Unavailable within the limit and leaves the item as it was.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"
#include "tests/support/CliRunner.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using platform::KeyringStatus;

constexpr const char* kSite = "http://127.0.0.1:8080";

TEST(LockedKeyring, EveryCallIsUnavailableAndNothingChanges) {
    ASSERT_EQ(platform::StorePassword(kSite, "demo", "demo123").status, KeyringStatus::Done);
    ASSERT_TRUE(keyringtest::LockDefaultCollection());

    const struct {
        const char* name;
        platform::KeyringReply (*call)();
    } cases[] = {
        {"lookup", [] { return platform::LookupPassword(kSite, "demo"); }},
        {"store", [] { return platform::StorePassword(kSite, "demo", "changed"); }},
        {"forget", [] { return platform::ForgetPassword(kSite, "demo"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::KeyringReply reply = c.call();
        EXPECT_EQ(reply.status, KeyringStatus::Unavailable);
        EXPECT_TRUE(reply.password.empty());
        // Locked when the prompt is refused at once; no answer when it just never completes.
        EXPECT_TRUE(reply.reason == "密钥环已锁定" || reply.reason == "密钥环未响应")
            << platform::Cp936ToUtf8(reply.reason);
        EXPECT_EQ(reply.trouble, reply.reason == "密钥环已锁定" ? platform::KeyringTrouble::Locked
                                                              : platform::KeyringTrouble::NoAnswer);
    }
    const auto items = keyringtest::FindItems({{"site", kSite}, {"account", "demo"}});
    EXPECT_EQ(items.size(), 1u) << "the item is still there";
}

// A plain run on a locked keyring says why it asks for the password, unlike one without a bus.
TEST(LockedKeyring, APlainRunSaysSoAndAsks) {
    sitesim::SiteSimulator site;
    ASSERT_TRUE(site.Start());
    ASSERT_EQ(platform::StorePassword(site.BaseUrl(), "demo", "demo123").status, KeyringStatus::Done);
    ASSERT_TRUE(keyringtest::LockDefaultCollection());

    const testsupport::CliResult result =
        testsupport::RunCli({"demo"}, "demo123\n", testsupport::SiteEnvironment(site.BaseUrl()));
    EXPECT_EQ(result.status, kCliDone) << result.out;
    const std::string locked = platform::Cp936ToUtf8("密钥环不可用（密钥环已锁定），未使用保存的密码\n");
    const std::string silent = platform::Cp936ToUtf8("密钥环不可用（密钥环未响应），未使用保存的密码\n");
    EXPECT_TRUE(result.err == locked || result.err == silent) << result.err;
}

} // namespace
