// The main window watching the update offer, with real keys: the check runs beside the window, so
// a run can be started and finished while the vendor says nothing; a newer release named while the
// window is idle opens the update dialog over it, and Enter takes the road to the new program; one
// named during a run waits for the run's end and summary; each start-up note reaches the pane in
// Chinese.
//
// The vendor's answer comes through the check's seam, held back until the test lets it go (or the
// offer gives up on it); the download comes from a fake vendor on loopback, and the "new program"
// is a helper that records how it was started.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "tests/gui/ModalScript.h"
#include "tests/gui/RealKeys.h"
#include "tests/gui/RealUser.h"
#include "tests/update/FakeVendor.h"
#include "tests/update/UpdateTestSupport.h"
#include "ui/GuiText.h"
#include "ui/UpdaterDlg.h"
#include "update/UpdateOffer.h"

#ifndef HANDOVER_PROGRAM
#error "HANDOVER_PROGRAM must name the test's helper program"
#endif

using guitest::PumpUntil;
using guitest::TypeInto;
using platform::FileExists;

namespace {

constexpr const char NEW_TAG[] = "v20991231";

// The vendor's manifest answer, held until Answer() (or until the offer abandons the check).
class CHeldAnswer {
public:
    std::optional<std::string> Wait(const std::atomic<bool>& abandon) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_bAsked = true;
        while (!m_bAnswered && !abandon)
            m_cv.wait_for(hold, std::chrono::milliseconds(20));
        m_bAbandoned = !m_bAnswered;
        return m_bAnswered ? m_answer : std::nullopt;
    }
    void Answer(std::optional<std::string> tag) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer = std::move(tag);
        m_bAnswered = true;
        m_cv.notify_all();
    }
    bool Asked() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bAsked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bAsked = false;
    bool m_bAnswered = false;
    bool m_bAbandoned = false;
    std::optional<std::string> m_answer;
};

CUpdaterDlg* FindModalUpdater() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dlg = dynamic_cast<CUpdaterDlg*>(window); dlg != nullptr && dlg->IsModal())
            return dlg;
    return nullptr;
}

// Records, for every update dialog that opens, what the main window looked like at that moment.
class CUpdaterOpenings : public wxModalDialogHook {
public:
    explicit CUpdaterOpenings(CKeswinDlg*& dlg) : m_dlg(dlg) { Register(); }
    ~CUpdaterOpenings() override { Unregister(); }

    struct Opening {
        wxWindow* parent;
        bool bRunOpen;
        wxString pane;
    };
    std::vector<Opening> m_openings;

private:
    int Enter(wxDialog* dialog) override {
        if (dynamic_cast<CUpdaterDlg*>(dialog) != nullptr)
            m_openings.push_back({dialog->GetParent(), m_dlg->IsRunOpen(), m_dlg->m_richLog->GetValue()});
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

    CKeswinDlg*& m_dlg;
};

class MainWindowOfferTest : public guitest::MainDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start());
        m_siteUrl = m_site.BaseUrl();
        MainDialogTest::SetUp();
        ASSERT_TRUE(WriteFileBytes(Program(), ReadFileBytes(HANDOVER_PROGRAM), 0755));
        ASSERT_TRUE(m_vendor.Started());
        m_env.bSelfUpdate = true;
        m_env.trustedKeys = {m_key.publicKey};
        m_env.strBaseUrl = m_vendor.BaseUrl();
        m_env.strStatePath = m_sandbox.Path("state/refused-releases");
        m_env.fetchNewerRelease = [this](const std::string&, const std::atomic<bool>& abandon) {
            return m_answer.Wait(abandon);
        };
    }

    void TearDown() override {
        // The window first (it stops watching), then the offer, as the program ends.
        MainDialogTest::TearDown();
        m_offer.reset();
    }

    std::string Program() const { return m_sandbox.Path("Orlapen"); }

    // The program's start: the check begins, the window watches it.
    void StartOffer(const std::string& program) {
        m_offer = std::make_unique<CUpdateOffer>(program, std::string(), false, m_env);
        ASSERT_TRUE(m_offer->Start());
        m_dlg->WatchUpdates(m_offer.get());
        ASSERT_TRUE(PumpUntil([this] { return m_answer.Asked(); }));
    }

    // The user types the demo account, Tab, the password and presses Enter: real keys.
    void TypeAndStart() {
        wxUIActionSimulator keys;
        ASSERT_TRUE(guitest::Activate(m_dlg));
        m_dlg->m_editAccount->SetFocus();
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editAccount; }));
        m_dlg->m_editAccount->SelectAll();
        ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, "demo"));
        ASSERT_TRUE(keys.Char(WXK_TAB));
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editPassword; }));
        ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, "demo123"));
        // Counted rather than seen open: a short run can begin and end within one pass of the loop.
        const int runsBefore = m_dlg->RunsStarted();
        ASSERT_TRUE(keys.Char(WXK_RETURN));
        ASSERT_TRUE(WaitForRunStart(runsBefore)) << "Enter did not start a run";
    }

    wxString PaneText() const { return m_dlg->m_richLog->GetValue(); }

    sitesim::SiteSimulator m_site{guitest::DemoAccount({{"c1", "课程一", 90, true}})};
    CSandbox m_sandbox;
    CTestKey m_key = CTestKey::Make();
    CFakeVendor m_vendor{{.body = m_key.Sign(ReadFileBytes(HANDOVER_PROGRAM), NEW_TAG)}};
    CStartRoadEnv m_env;
    CHeldAnswer m_answer;
    std::unique_ptr<CUpdateOffer> m_offer;
};

TEST_F(MainWindowOfferTest, ARunStartsAndEndsWhileTheVendorSaysNothing) {
    StartOffer(Program());
    TypeAndStart();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(m_dlg->m_task.LastRunComplete());
    EXPECT_EQ(m_offer->State(), OfferState::checking) << "the vendor was to be still silent";
    EXPECT_EQ(FindModalUpdater(), nullptr);
    // The window closes and the offer goes while the check still waits: nothing is left beside
    // the program, nothing recorded.
    CloseAndDestroy();
    m_offer.reset();
    EXPECT_FALSE(FileExists(Program() + ".tmp"));
    EXPECT_FALSE(FileExists(m_env.strStatePath));
    EXPECT_EQ(ReadFileBytes(Program()), ReadFileBytes(HANDOVER_PROGRAM));
}

TEST_F(MainWindowOfferTest, AnOfferWhileIdleOpensTheDialogOverTheWindowAndEnterSwaps) {
    StartOffer(Program());
    // Typed and not used yet.
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, "someone"));

    CUpdaterOpenings openings(m_dlg);
    guitest::CModalScript<CUpdaterDlg> script(FindModalUpdater, {[](CUpdaterDlg& dlg) {
        if (!dlg.IsOkShown())
            return false;
        return guitest::PressRealKey(dlg, "Return");
    }});
    m_answer.Answer(NEW_TAG);
    ASSERT_TRUE(PumpUntil([&] { return script.Finished() && FileExists(Program() + ".args"); },
                          std::chrono::seconds(60)))
        << "the new program did not run";
    ASSERT_EQ(openings.m_openings.size(), 1u);
    EXPECT_EQ(openings.m_openings[0].parent, m_dlg) << "the dialog is not modal to the main window";
    EXPECT_EQ(m_offer->State(), OfferState::swapped);
    // The new program was started with the old one's file, which it deleted; this window goes.
    EXPECT_EQ(ReadFileBytes(Program() + ".args"), Program() + "\n" + Program() + ".old\n");
    EXPECT_TRUE(PumpUntil([this] { return !FileExists(Program() + ".old"); }));
    EXPECT_FALSE(FileExists(Program() + ".tmp"));
    EXPECT_TRUE(PumpUntil([this] { return !m_dlg->IsShown(); })) << "the main window stayed";
}

TEST_F(MainWindowOfferTest, EscapeDeclinesAndKeepsWhatTheUserTyped) {
    StartOffer(Program());
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, "someone"));

    guitest::CModalScript<CUpdaterDlg> script(FindModalUpdater, {[](CUpdaterDlg& dlg) {
        return guitest::PressRealKey(dlg, "Escape");
    }});
    m_answer.Answer(NEW_TAG);
    ASSERT_TRUE(PumpUntil([&] { return script.Finished() && m_offer->State() == OfferState::declined; }));
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_EQ(m_dlg->m_editAccount->GetValue(), "someone");
    EXPECT_FALSE(FileExists(Program() + ".tmp"));
    EXPECT_FALSE(FileExists(m_env.strStatePath)) << "a declined release is not a refused one";
    EXPECT_EQ(ReadFileBytes(Program()), ReadFileBytes(HANDOVER_PROGRAM));
}

TEST_F(MainWindowOfferTest, AnOfferDuringARunWaitsForItsSummary) {
    // Slow enough pacing that the answer comes while the run goes on.
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(300));
    StartOffer(Program());
    CUpdaterOpenings openings(m_dlg);
    guitest::CModalScript<CUpdaterDlg> script(FindModalUpdater, {[](CUpdaterDlg& dlg) {
        return guitest::PressRealKey(dlg, "Escape");
    }});
    TypeAndStart();
    m_answer.Answer(NEW_TAG);
    const wxString waiting = wxString::FromUTF8(platform::Cp936ToUtf8("发现新版本 ") + NEW_TAG +
                                                platform::Cp936ToUtf8("，本次学习结束后将提示更新"));
    ASSERT_TRUE(PumpUntil([&] { return PaneText().Contains(waiting) || !m_dlg->IsRunOpen(); }));
    EXPECT_TRUE(m_dlg->IsRunOpen()) << "the run ended before the vendor answered; the case shows nothing";
    EXPECT_TRUE(openings.m_openings.empty()) << "the dialog interrupted the run";

    ASSERT_TRUE(PumpUntil([&] { return script.Finished(); }, std::chrono::seconds(60)));
    ASSERT_EQ(openings.m_openings.size(), 1u);
    EXPECT_FALSE(openings.m_openings[0].bRunOpen);
    // The run's last line (its summary) was in the pane before the dialog opened.
    const std::vector<std::string> log = TaskLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(openings.m_openings[0].pane.Contains(FromAnsi(log.back()))) << openings.m_openings[0].pane;
    EXPECT_TRUE(m_dlg->m_task.LastRunComplete());
    EXPECT_EQ(m_offer->State(), OfferState::declined);
}

TEST_F(MainWindowOfferTest, WhyUpdatesAreOffReachesThePaneInChinese) {
    ASSERT_TRUE(RecordRefusedRelease(m_env.strStatePath, NEW_TAG));
    const struct {
        const char* name;
        bool bKeys;
        std::string program;
        std::string expected; // UTF-8
    } cases[] = {
        {"no trusted key", false, Program(),
         platform::Cp936ToUtf8("本版本未启用自动更新（没有可信任的发布密钥）")},
        {"a copy this user cannot replace", true, "/proc/self/status",
         platform::Cp936ToUtf8("本程序无法自动更新：当前用户不能替换 ") + "/proc/self/status"},
        {"a release refused before", true, Program(),
         platform::Cp936ToUtf8("新版本 ") + NEW_TAG + platform::Cp936ToUtf8(" 曾未通过校验，不再尝试（记录在 ") +
             m_env.strStatePath + platform::Cp936ToUtf8("）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_dlg->m_richLog->Clear();
        m_env.trustedKeys = c.bKeys ? std::vector<PublicKey>{m_key.publicKey} : std::vector<PublicKey>{};
        m_answer.Answer(NEW_TAG);
        m_offer = std::make_unique<CUpdateOffer>(c.program, std::string(), false, m_env);
        ASSERT_TRUE(m_offer->Start());
        m_dlg->WatchUpdates(m_offer.get());
        ASSERT_TRUE(PumpUntil([&] { return m_offer->State() == OfferState::none; }));
        EXPECT_EQ(PaneText(), wxString::FromUTF8(c.expected) + "\n");
        m_dlg->WatchUpdates(nullptr);
    }
    EXPECT_EQ(FindModalUpdater(), nullptr);
}

} // namespace
