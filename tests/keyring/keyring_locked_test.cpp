// A keyring that is locked (a screen lock, `secret-tool lock`) and whose unlock prompt cannot
// complete: with-keyring.sh gives the bus no display, so the prompter never shows. Every call
// answers Unavailable within the limit and leaves the item as it was.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"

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
    }
    const auto items = keyringtest::FindItems({{"site", kSite}, {"account", "demo"}});
    EXPECT_EQ(items.size(), 1u) << "the item is still there";
}

} // namespace
