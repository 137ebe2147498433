// The "记住密码" box of the main dialog against a real Secret Service (GNOME Keyring on the test's
// private bus: with-session-bus.sh --keyring), driven the way a user drives it: clicks, typing,
// Tab, Space and Enter through the display. The site is the simulated one on loopback, and the
// keyring's items are read behind the program's back (libsecret directly).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "platform/Keyring.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "tests/gui/RealKeys.h"
#include "tests/gui/RealUser.h"
#include "tests/keyring/KeyringTestSupport.h"
#include "ui/GuiText.h"

using guitest::PumpUntil;
using guitest::TypeInto;

namespace {

const char kAccount[] = "demo";
const char kPassword[] = "demo123";

// Every file under `dir` that holds `text`.
std::vector<std::string> FilesHolding(const std::filesystem::path& dir, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content(std::istreambuf_iterator<char>(in), {});
        if (content.find(text) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

class RememberPasswordTest : public guitest::MainDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start());
        m_siteUrl = m_site.BaseUrl();
        MainDialogTest::SetUp();
    }

    // The keyring's items for `account` at this test's site.
    std::vector<keyringtest::StoredItem> Stored(const std::string& account) {
        return keyringtest::FindItems({{"site", m_siteUrl}, {"account", account}});
    }

    // The user clicks `control`; true once it has the focus.
    bool ClickInto(wxWindow* control) {
        return guitest::ClickRealMouse(*control) && PumpUntil([control] { return wxWindow::FindFocus() == control; });
    }

    bool ToggleRememberByClick() {
        const bool before = m_dlg->m_checkRemember->GetValue();
        return guitest::ClickRealMouse(*m_dlg->m_checkRemember) &&
               PumpUntil([&] { return m_dlg->m_checkRemember->GetValue() != before; });
    }

    // Enter through the display; true once the run it starts has ended.
    bool PressEnterAndWaitForTheRun() {
        wxUIActionSimulator user;
        const int runsBefore = m_dlg->RunsStarted();
        return user.Char(WXK_RETURN) && WaitForRunStart(runsBefore) && WaitForRunEnd();
    }

    // The password shows nowhere: not in the pane, the title, or any file of the test's home
    // (remembered account, run logs).
    void ExpectThePasswordNowhere(const std::string& password) {
        EXPECT_EQ(m_dlg->m_richLog->GetValue().find(FromAnsi(password)), wxString::npos);
        EXPECT_EQ(m_dlg->GetTitle().find(FromAnsi(password)), wxString::npos);
        for (const std::string& line : TaskLog())
            EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(FilesHolding(std::getenv("HOME"), password), std::vector<std::string>{});
    }

    sitesim::SiteSimulator m_site{guitest::DemoAccount({})};
};

TEST_F(RememberPasswordTest, ATickedBoxStoresThePasswordTheSiteTookFillsItNextTimeAndUntickingForgetsIt) {
    EXPECT_FALSE(m_dlg->m_checkRemember->GetValue()) << "the box must start unchecked";

    // Account, password, a click on the box, Enter.
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_EQ(wxWindow::FindFocus(), m_dlg->m_editAccount);
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
    ASSERT_TRUE(ClickInto(m_dlg->m_editPassword));
    ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, kPassword));
    ASSERT_TRUE(ToggleRememberByClick());
    ASSERT_TRUE(m_dlg->m_checkRemember->GetValue());
    ASSERT_TRUE(PressEnterAndWaitForTheRun());
    ASSERT_TRUE(m_dlg->m_task.LastRunSignedIn());

    // One item, in the default collection, under our schema, the site and the account.
    ASSERT_TRUE(PumpUntil([this] { return !Stored(kAccount).empty(); }, std::chrono::seconds(10)));
    const std::vector<keyringtest::StoredItem> items = Stored(kAccount);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].schema, keyringtest::kSchema);
    EXPECT_EQ(items[0].secret, kPassword);
    EXPECT_TRUE(items[0].inDefaultCollection);
    ExpectThePasswordNowhere(kPassword);

    // The next start: account and password filled in, the box checked, the focus in the password.
    CloseAndDestroy();
    Open();
    EXPECT_TRUE(PumpUntil([this] {
        return m_dlg->m_editPassword->GetValue() == kPassword && m_dlg->m_checkRemember->GetValue();
    })) << "the stored password was not filled in";
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), kAccount);
    EXPECT_EQ(wxWindow::FindFocus(), m_dlg->m_editPassword);

    // Tab to the box, Space unticks it, Enter starts: the stored password is deleted.
    ASSERT_TRUE(guitest::Activate(m_dlg));
    wxUIActionSimulator user;
    ASSERT_TRUE(user.Char(WXK_TAB));
    ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_checkRemember; }));
    ASSERT_TRUE(user.Char(' '));
    ASSERT_TRUE(PumpUntil([this] { return !m_dlg->m_checkRemember->GetValue(); }));
    ASSERT_TRUE(PressEnterAndWaitForTheRun());
    EXPECT_TRUE(m_dlg->m_task.LastRunSignedIn());
    EXPECT_TRUE(PumpUntil([this] { return Stored(kAccount).empty(); }, std::chrono::seconds(10)))
        << "unticking and starting did not delete the stored password";
    ExpectThePasswordNowhere(kPassword);

    // And the start after that offers the account alone.
    CloseAndDestroy();
    Open();
    guitest::PumpUntil([] { return false; }, std::chrono::milliseconds(500)); // the lookup's time
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), kAccount);
    EXPECT_EQ(m_dlg->m_editPassword->GetValue(), "");
    EXPECT_FALSE(m_dlg->m_checkRemember->GetValue());
}

// A password the site refused is never stored, whether or not one was stored before.
TEST_F(RememberPasswordTest, APasswordTheSiteRefusedIsNotStored) {
    const struct {
        const char* what;
        const char* storedBefore; // null: none
    } cases[] = {{"nothing stored before", nullptr}, {"a password stored before", kPassword}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(platform::ForgetPassword(m_siteUrl, kAccount).status, platform::KeyringStatus::Done);
        if (c.storedBefore) {
            ASSERT_EQ(platform::StorePassword(m_siteUrl, kAccount, c.storedBefore).status,
                      platform::KeyringStatus::Done);
        }
        CloseAndDestroy();
        Open();

        ASSERT_TRUE(guitest::Activate(m_dlg));
        ASSERT_TRUE(ClickInto(m_dlg->m_editAccount));
        ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
        ASSERT_TRUE(ClickInto(m_dlg->m_editPassword));
        // A stored password fills the field once the account is left; the user types over it.
        if (c.storedBefore) {
            ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_editPassword->GetValue() == kPassword; }));
            wxUIActionSimulator user;
            ASSERT_TRUE(user.Char('a', wxMOD_CONTROL));
            ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_editPassword->GetStringSelection() == kPassword; }));
        }
        ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, "wrong"));
        ASSERT_EQ(m_dlg->m_editPassword->GetValue(), "wrong");
        if (!m_dlg->m_checkRemember->GetValue()) {
            ASSERT_TRUE(ToggleRememberByClick());
        }
        ASSERT_TRUE(PressEnterAndWaitForTheRun());
        ASSERT_FALSE(m_dlg->m_task.LastRunSignedIn());

        // Give a store that should not happen the time to happen.
        PumpUntil([] { return false; }, std::chrono::seconds(1));
        const std::vector<keyringtest::StoredItem> items = Stored(kAccount);
        if (c.storedBefore) {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].secret, c.storedBefore);
        } else {
            EXPECT_TRUE(items.empty()) << "the refused password was stored";
        }
        ExpectThePasswordNowhere("wrong");
    }
}

// The account the user types is looked up when the focus leaves the field: its stored password
// fills an empty password field and checks the box, and goes again when the account changes. A
// password the user typed first is never replaced.
TEST_F(RememberPasswordTest, AStoredPasswordFollowsTheAccountTypedIn) {
    ASSERT_EQ(platform::StorePassword(m_siteUrl, kAccount, kPassword).status, platform::KeyringStatus::Done);
    ASSERT_TRUE(guitest::Activate(m_dlg));
    wxUIActionSimulator user;

    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
    ASSERT_TRUE(user.Char(WXK_TAB));
    EXPECT_TRUE(PumpUntil([this] {
        return m_dlg->m_editPassword->GetValue() == kPassword && m_dlg->m_checkRemember->GetValue();
    })) << "leaving the account field did not fill its stored password";

    // Another account: the stored password of the first one goes, and the box with it.
    ASSERT_TRUE(ClickInto(m_dlg->m_editAccount));
    ASSERT_TRUE(user.Char(WXK_END));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, "2"));
    ASSERT_TRUE(user.Char(WXK_TAB));
    ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editPassword; }));
    EXPECT_EQ(m_dlg->m_editPassword->GetValue(), "");
    EXPECT_FALSE(m_dlg->m_checkRemember->GetValue());

    // Back to the first account, with a password typed first: it stays, and the box too.
    ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, "typed"));
    ASSERT_TRUE(ClickInto(m_dlg->m_editAccount));
    ASSERT_TRUE(user.Char(WXK_END));
    ASSERT_TRUE(user.Char(WXK_BACK));
    ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_editAccount->GetValue() == kAccount; }));
    ASSERT_TRUE(ClickInto(m_dlg->m_editPassword));
    PumpUntil([] { return false; }, std::chrono::milliseconds(500)); // the lookup's time
    EXPECT_EQ(m_dlg->m_editPassword->GetValue(), "typed");
    EXPECT_FALSE(m_dlg->m_checkRemember->GetValue());
}

} // namespace
