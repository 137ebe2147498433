// The "记住密码" box when no Secret Service answers: the test's private bus has none, and starts
// none on demand (with-session-bus.sh). Remembering is refused with one "提示" box in the
// dialog's life, answered with a real key; the runs themselves go on as without the box.
#include <string>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "tests/gui/RealKeys.h"
#include "tests/gui/RealUser.h"
#include "ui/GuiText.h"

using guitest::PumpUntil;
using guitest::TypeInto;

namespace {

class KeyringRefusedTest : public guitest::MainDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start());
        m_siteUrl = m_site.BaseUrl();
        MainDialogTest::SetUp();
    }

    sitesim::SiteSimulator m_site{guitest::DemoAccount({{"c1", "课程一", 90, true}})};
};

TEST_F(KeyringRefusedTest, TickingTheBoxSaysOnceWhyItCannotBeAndTheRunsGoOn) {
    guitest::CBoxAnswerer user("Return");
    wxUIActionSimulator keys;
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, "demo"));
    ASSERT_TRUE(keys.Char(WXK_TAB));
    ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editPassword; }));
    ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, "demo123"));

    // The click ticks the box; the keyring's silence unticks it and says why, once.
    ASSERT_TRUE(guitest::ClickRealMouse(*m_dlg->m_checkRemember));
    ASSERT_TRUE(PumpUntil([&] { return !user.m_boxes.empty(); })) << "no box said the password cannot be remembered";
    EXPECT_TRUE(PumpUntil([this] { return !m_dlg->m_checkRemember->GetValue(); }));
    ASSERT_EQ(user.m_boxes.size(), 1u);
    EXPECT_EQ(user.m_boxes[0].first, FromAnsi("提示"));
    EXPECT_TRUE(user.m_boxes[0].second.StartsWith(FromAnsi("无法记住密码："))) << user.m_boxes[0].second;
    EXPECT_EQ(user.m_boxes[0].second.find('\n'), wxString::npos) << "more than one line";

    // Ticked again and started at once (the store's refusal or the check's, whichever comes
    // first): no second box, and the run studies to its end.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(guitest::Activate(m_dlg));
        if (!m_dlg->m_checkRemember->GetValue()) {
            ASSERT_TRUE(guitest::ClickRealMouse(*m_dlg->m_checkRemember));
        }
        const int runsBefore = m_dlg->RunsStarted();
        ASSERT_TRUE(keys.Char(WXK_RETURN));
        ASSERT_TRUE(WaitForRunStart(runsBefore)) << "Enter did not start a run";
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_TRUE(m_dlg->m_task.LastRunSignedIn());
        EXPECT_TRUE(m_dlg->m_task.LastRunComplete());
    }
    PumpUntil([] { return false; }, std::chrono::milliseconds(500)); // a late refusal's time
    EXPECT_EQ(user.m_boxes.size(), 1u);
    EXPECT_FALSE(m_dlg->m_checkRemember->GetValue());
}

} // namespace
