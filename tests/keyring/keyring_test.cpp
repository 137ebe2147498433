// The keyring layer against GNOME Keyring on a private bus (with-keyring.sh): what it stores, finds
// and forgets, and what the items look like to other programs.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "tests/keyring/KeyringTestSupport.h"

namespace {

using platform::KeyringStatus;

constexpr const char* kSite = "http://127.0.0.1:8080";

// Code page 936 in, as the programs hand them over.
TEST(Keyring, StoresFindsAndForgetsEachKindOfAccount) {
    const struct {
        const char* name;
        std::string account;
        std::string password;
    } cases[] = {
        {"plain", "demo", "demo123"},
        {"Chinese account and password", "张晓明", "密码 与 空格"},
        {"identity-card number", "11010519491231002X", "p@ss:\"'\\;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::LookupPassword(kSite, c.account).status, KeyringStatus::NotStored);
        EXPECT_EQ(platform::StorePassword(kSite, c.account, c.password).status, KeyringStatus::Done);

        const platform::KeyringReply found = platform::LookupPassword(kSite, c.account);
        EXPECT_EQ(found.status, KeyringStatus::Done) << platform::Cp936ToUtf8(found.reason);
        EXPECT_EQ(found.password, c.password);

        EXPECT_EQ(platform::ForgetPassword(kSite, c.account).status, KeyringStatus::Done);
        const platform::KeyringReply gone = platform::LookupPassword(kSite, c.account);
        EXPECT_EQ(gone.status, KeyringStatus::NotStored);
        EXPECT_TRUE(gone.password.empty());
        EXPECT_EQ(platform::ForgetPassword(kSite, c.account).status, KeyringStatus::Done) << "forgetting twice";
    }
}

// Each (site, account) pair is an item of its own: the same account on another site, or another
// account on the same site, never finds it, and storing again replaces only its own.
TEST(Keyring, ItemsAreKeptApartBySiteAndAccount) {
    const std::string other = "http://127.0.0.1:9090";
    ASSERT_EQ(platform::StorePassword(kSite, "demo", "first").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(other, "demo").status, KeyringStatus::NotStored);
    EXPECT_EQ(platform::LookupPassword(kSite, "demo2").status, KeyringStatus::NotStored);

    ASSERT_EQ(platform::StorePassword(other, "demo", "second").status, KeyringStatus::Done);
    ASSERT_EQ(platform::StorePassword(kSite, "demo", "replaced").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(kSite, "demo").password, "replaced");
    EXPECT_EQ(platform::LookupPassword(other, "demo").password, "second");
    EXPECT_EQ(keyringtest::FindItems({{"site", kSite}, {"account", "demo"}}).size(), 1u) << "stored again, not twice";

    ASSERT_EQ(platform::ForgetPassword(kSite, "demo").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(other, "demo").password, "second") << "forgetting one site kept the other";
}

// Other programs (secret-tool, Seahorse) see the schema, UTF-8 attributes and a UTF-8 secret, in
// the default collection.
TEST(Keyring, TheItemIsWhatTheSchemaSays) {
    const std::string account = "张晓明";
    ASSERT_EQ(platform::StorePassword(kSite, account, "密码1").status, KeyringStatus::Done);

    const auto items = keyringtest::FindItems({{"account", platform::Cp936ToUtf8(account)}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].schema, keyringtest::kSchema);
    const std::map<std::string, std::string> expected = {
        {"xdg:schema", keyringtest::kSchema}, {"site", kSite}, {"account", platform::Cp936ToUtf8(account)}};
    EXPECT_EQ(items[0].attributes, expected);
    EXPECT_EQ(items[0].secret, platform::Cp936ToUtf8("密码1"));
    EXPECT_TRUE(items[0].inDefaultCollection);
}

} // namespace
