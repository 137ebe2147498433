// Windows only: passwords in the Credential Manager, the Windows side of platform/Keyring.h. The
// same behaviour on Linux needs a session bus and a Secret Service, and is tested there against
// GNOME Keyring (tests/keyring).
#include "platform/Keyring.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include "platform/CodePage.h"

namespace {

using platform::KeyringStatus;

constexpr const char* kSite = "http://127.0.0.1:8080";

// Code page 936 in, as the programs hand them over.
TEST(CredentialManager, StoresFindsAndForgetsEachKindOfAccount) {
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

// Each (site, account) pair is a credential of its own, named as the header says, with the account
// as its user name and the password as UTF-16 text, so that the system's own tools show it.
TEST(CredentialManager, EachSiteAndAccountIsACredentialOfItsOwn) {
    const std::string other = "http://127.0.0.1:9090";
    ASSERT_EQ(platform::StorePassword(kSite, "demo", "first").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(other, "demo").status, KeyringStatus::NotStored);
    EXPECT_EQ(platform::LookupPassword(kSite, "demo2").status, KeyringStatus::NotStored);

    ASSERT_EQ(platform::StorePassword(other, "demo", "second").status, KeyringStatus::Done);
    ASSERT_EQ(platform::StorePassword(kSite, "demo", "replaced").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(kSite, "demo").password, "replaced");
    EXPECT_EQ(platform::LookupPassword(other, "demo").password, "second");

    CREDENTIALW* credential = nullptr;
    ASSERT_TRUE(CredReadW(L"Orlapen/http://127.0.0.1:8080/demo", CRED_TYPE_GENERIC, 0, &credential));
    EXPECT_EQ(std::wstring(credential->UserName), L"demo");
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                           credential->CredentialBlobSize / sizeof(wchar_t)),
              L"replaced");
    CredFree(credential);

    ASSERT_EQ(platform::ForgetPassword(kSite, "demo").status, KeyringStatus::Done);
    EXPECT_EQ(platform::LookupPassword(other, "demo").password, "second") << "forgetting one site kept the other";
    ASSERT_EQ(platform::ForgetPassword(other, "demo").status, KeyringStatus::Done);
}

} // namespace
