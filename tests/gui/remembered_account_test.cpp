// The main dialog remembers the account whose run signed in, never the password, and offers it at
// the next start with the focus in the password field, so that the user types the password and
// presses Enter. Each test has directories of its own (GuiTestMain.cpp).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "engine/LastAccount.h"
#include "platform/UserDirs.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "ui/GuiText.h"

using guitest::PumpUntil;

namespace {

std::string AccountFile() {
    return platform::ConfigDir() + "/account";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Logged(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& line : log) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

class RememberedAccountTest : public guitest::MainDialogTest {};

TEST_F(RememberedAccountTest, NothingRememberedLeavesTheFieldEmptyWithTheFocusInIt) {
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), "");
    EXPECT_EQ(wxWindow::FindFocus(), m_dlg->m_editAccount);
}

TEST_F(RememberedAccountTest, AnAccountThatSignedInIsOfferedNextTimeAndEnterStartsWithIt) {
    sitesim::SiteSimulator site(guitest::DemoAccount({}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    Type("  demo ", "demo123");
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_TRUE(m_dlg->m_task.LastRunSignedIn());

    // The trimmed account alone, in a file only its owner can read.
    EXPECT_EQ(ReadAll(AccountFile()), "demo\n");
    struct stat info {};
    ASSERT_EQ(stat(AccountFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next start of the program.
    CloseAndDestroy();
    Open();
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), "demo");
    EXPECT_EQ(m_dlg->m_editPassword->GetValue(), "");
    EXPECT_EQ(wxWindow::FindFocus(), m_dlg->m_editPassword);

    // The user types the password and presses Enter, through the display.
    ASSERT_TRUE(guitest::Activate(m_dlg));
    wxUIActionSimulator user;
    // One key at a time, each let through to the field before the next: XTest presses sent in a
    // burst can outrun a busy display.
    const wxString password = "demo123";
    for (std::size_t i = 0; i < password.length(); ++i) {
        ASSERT_TRUE(user.Char(password[i]));
        ASSERT_TRUE(PumpUntil([&] { return m_dlg->m_editPassword->GetValue().length() > i; },
                              std::chrono::seconds(5)))
            << "key " << i << " did not arrive; the field holds [" << m_dlg->m_editPassword->GetValue() << "]";
    }
    EXPECT_EQ(m_dlg->m_editPassword->GetValue(), password);
    const int runsBefore = m_dlg->RunsStarted();
    ASSERT_TRUE(user.Char(WXK_RETURN));
    ASSERT_TRUE(WaitForRunStart(runsBefore)) << "Enter did not start a run";
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(m_dlg->m_task.m_strAccount, "demo");
    EXPECT_TRUE(Logged(TaskLog(), "登录成功，姓名：Tester"));
}

// A long run that the user closes, or that the machine's end cuts short, has remembered its account
// already: it is saved once the sign-in is through, not when the run ends.
TEST_F(RememberedAccountTest, TheAccountIsRememberedAsSoonAsTheRunHasSignedIn) {
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "课程一", 0, true}}));
    ASSERT_TRUE(site.Start());
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(200));
    Type("demo", "demo123");
    m_dlg->OnBnClickedStart();
    ASSERT_TRUE(PumpUntil([] { return ReadAll(AccountFile()) == "demo\n"; }));
    EXPECT_TRUE(m_dlg->IsRunOpen()) << "the account was remembered only at the run's end";
}

TEST_F(RememberedAccountTest, AFailedSignInKeepsTheAccountRememberedBefore) {
    sitesim::SiteSimulator site(guitest::DemoAccount({}));
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(SaveLastAccount(platform::ConfigDir(), "demo"));
    m_dlg->m_task.m_strSiteUrl = site.BaseUrl();
    const struct {
        const char* account;
        const char* password;
    } cases[] = {{"demo", "wrong"}, {"110101199003077777", "demo123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " / " + c.password);
        Type(c.account, c.password);
        ASSERT_TRUE(RunToTheEnd());
        EXPECT_FALSE(m_dlg->m_task.LastRunSignedIn());
        EXPECT_EQ(ReadAll(AccountFile()), "demo\n");
    }
}

// A file left by something else (binary, several lines, an overlong line) is no account: the
// field stays empty and the program goes on as without one.
TEST_F(RememberedAccountTest, AnUnusableFileIsIgnored) {
    CloseAndDestroy();
    const std::string contents[] = {std::string("\xff\xfe\x00\x01", 4), "demo\nother\n", std::string(300, '7')};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        ASSERT_TRUE(platform::MakePrivateDirs(platform::ConfigDir()));
        std::ofstream(AccountFile(), std::ios::binary | std::ios::trunc) << content;
        Open();
        EXPECT_EQ(m_dlg->m_editAccount->GetValue(), "");
        EXPECT_EQ(wxWindow::FindFocus(), m_dlg->m_editAccount);
        CloseAndDestroy();
    }
}

} // namespace
