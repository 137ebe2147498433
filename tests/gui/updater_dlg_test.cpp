// The real update dialog under X (Xvfb in CI) against a fake vendor server: the bar, Enter while
// downloading, completion, the failure text, cancelling mid-download, and the road through it.
#include <chrono>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/toplevel.h>

#include "tests/gui/ModalScript.h"
#include "tests/gui/RealKeys.h"
#include "tests/update/FakeVendor.h"
#include "tests/update/UpdateTestSupport.h"
#include "ui/UpdaterDlg.h"
#include "update/UpdateRoadCore.h"
#include "update/VendorPaths.h"

namespace {

// The dialog's status texts as the tests expect them, character for character. OK is visible after
// a success and after a failure alike, so COMPLETE_TEXT is also what tells those two states apart
// further down.
const char DOWNLOADING_TEXT[] = "检测到新版本。正在更新，请稍候…";
const char COMPLETE_TEXT[] = "更新完成，点击确定启动软件。";

// Picks the dialog out of wxWidgets' list of top-level windows by its dynamic type. A dialog that
// is constructed but not yet inside ShowModal, or already ended, does not count, and the result is
// then null.
CUpdaterDlg* FindModalUpdater() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dlg = dynamic_cast<CUpdaterDlg*>(window); dlg != nullptr && dlg->IsModal())
            return dlg;
    return nullptr;
}

// The bar's value is a whole percentage of the announced length: 50 of 200 bytes reads 25, and 199
// of 200 reads 99. The progress control has to exist, because the found window is used without a
// null check.
int Gauge(CUpdaterDlg& dlg) {
    return static_cast<wxGauge*>(dlg.FindWindow(CUpdaterDlg::IDC_PROGRESS))->GetValue();
}

// What the OK button sends while it is hidden: the toolkit may still send a hidden OK's command
// (the dialog's default button, reached by Enter) and no click can reach it, so this one is sent
// as the toolkit would send it.
void SendOkWhileHidden(CUpdaterDlg& dlg) {
    // FindWindow also finds hidden children, so the button is there to be used before OK is shown.
    wxWindow* button = dlg.FindWindow(wxID_OK);
    wxCommandEvent event(wxEVT_BUTTON, wxID_OK);
    event.SetEventObject(button);
    // The handlers run inside this call, so whatever the command causes has begun by the time it
    // returns.
    button->ProcessWindowEvent(event);
}

// The user's click on OK, through the display.
void ClickOk(CUpdaterDlg& dlg) {
    EXPECT_TRUE(guitest::ClickRealMouse(*dlg.FindWindow(wxID_OK)));
}

// Plays a user at the open update dialog (see ModalScript.h).
using CDialogScript = guitest::CModalScript<CUpdaterDlg>;

// The tests ask for 200 bytes, which makes one byte half a percent and lets a pause position be
// chosen for the gauge value it gives.
std::string Body(std::size_t nBytes) {
    return std::string(nBytes, 'x');
}

// Stands between a key press that should be ignored and the check that the dialog is still modal,
// so that a wrongly handled key has time to show its effect.
CDialogScript::Step Settle() {
    return guitest::Settle<CUpdaterDlg>();
}

class UpdaterDlgTest : public ::testing::Test {
protected:
    // Runs one dialog from construction to result. The script is built first because ShowModal
    // blocks: the steps have to run from inside it. A step that returns false is not done yet and
    // is tried again; true moves on to the next one.
    int RunDialog(const std::string& baseUrl, std::vector<CDialogScript::Step> steps) {
        CDialogScript script(FindModalUpdater, std::move(steps));
        CUpdaterDlg dlg(nullptr, baseUrl);
        // Replaces the file list with a single entry, the program's path on the server paired with
        // the local file to write.
        dlg.m_files = {{UpdateProgramPath(), Target()}};
        const int nResult = dlg.ShowModal();
        // As ShowModal left things, before the destructor ends the download a second time.
        m_bDetachedAtReturn = g_pUpdaterDlg == nullptr;
        // Read while the dialog still exists, so a partial file that was removed only by the
        // destructor would be seen here as left over.
        m_bTargetAtReturn = Exists(Target());
        // A dialog that ended early would leave later steps, and the expectations inside them,
        // unrun; without this check such a run could pass.
        EXPECT_TRUE(script.Finished()) << "the script did not run to its end";
        return nResult;
    }
    std::string Target() const { return m_sandbox.Path("Orlapen.tmp"); }

    CSandbox m_sandbox;
    // Both flags describe the latest RunDialog call and are overwritten by the next, so a test
    // that loops has to read them within the same round.
    bool m_bDetachedAtReturn = false;
    bool m_bTargetAtReturn = false;
};

TEST_F(UpdaterDlgTest, ShowsProgressIgnoresEnterAndCompletesOnlyWhenWhole) {
    // The server holds the body back after 50 bytes and again after 199, until Release is called
    // for each pause. That gives two steady states to look at: 50 / 200 is 25 percent, and 199 /
    // 200 is 99.5, shown as 99.
    CFakeVendor vendor({.body = Body(200), .pauses = {50, 199}});
    ASSERT_TRUE(vendor.Started());
    const int nResult = RunDialog(vendor.BaseUrl(), {[&](CUpdaterDlg& dlg) {
                                                         // Waits for the first pause. From there the download
                                                         // cannot move until Release, so the checks below do
                                                         // not race with arriving bytes.
                                                         if (Gauge(dlg) != 25)
                                                             return false;
                                                         EXPECT_FALSE(dlg.IsOkShown());
                                                         EXPECT_EQ(dlg.StatusText(), DOWNLOADING_TEXT);
                                                         // The main and the keypad Enter are different keys
                                                         // under X, so both are pressed.
                                                         EXPECT_TRUE(guitest::PressRealKey(dlg, "Return"));
                                                         EXPECT_TRUE(guitest::PressRealKey(dlg, "KP_Enter"));
                                                         SendOkWhileHidden(dlg);
                                                         return true;
                                                     },
                                                     Settle(),
                                                     [&](CUpdaterDlg& dlg) {
                                                         EXPECT_TRUE(dlg.IsModal())
                                                             << "Enter ended the dialog while downloading";
                                                         // Released only after the dialog has been seen to
                                                         // survive Enter; otherwise a finished download could
                                                         // account for an OK that ends it.
                                                         vendor.Release();
                                                         return true;
                                                     },
                                                     [&](CUpdaterDlg& dlg) {
                                                         // Rounding 99.5 up would show 100 with a byte still
                                                         // missing, and this step would then never find its
                                                         // 99.
                                                         if (Gauge(dlg) != 99)
                                                             return false;
                                                         EXPECT_FALSE(dlg.IsOkShown())
                                                             << "199 of 200 bytes shown as complete";
                                                         vendor.Release();
                                                         return true;
                                                     },
                                                     [&](CUpdaterDlg& dlg) {
                                                         if (!dlg.IsOkShown())
                                                             return false;
                                                         EXPECT_EQ(dlg.StatusText(), COMPLETE_TEXT);
                                                         ClickOk(dlg);
                                                         return true;
                                                     }});
    EXPECT_EQ(nResult, wxID_OK);
    // The file is compared byte for byte, because the status text alone does not prove that the
    // two pauses left the body whole.
    EXPECT_EQ(ReadFileBytes(Target()), Body(200));
}

TEST_F(UpdaterDlgTest, FailedDownloadShowsTheFailureTextAndOk) {
    // The error page has a complete 200-byte body, so the transfer itself succeeds and the status
    // is what has to make the update fail.
    CFakeVendor vendor({.nStatus = 404, .body = Body(200)});
    ASSERT_TRUE(vendor.Started());
    const int nResult = RunDialog(vendor.BaseUrl(), {[&](CUpdaterDlg& dlg) {
                                      if (!dlg.IsOkShown())
                                          return false;
                                      // The text carries the server's base address, so the
                                      // expected string is built from the port this run was given.
                                      EXPECT_EQ(dlg.StatusText(), "自动更新失败，请到 " + vendor.BaseUrl() +
                                                                      " 下载最新版本软件");
                                      ClickOk(dlg);
                                      return true;
                                  }});
    EXPECT_EQ(nResult, wxID_OK);
    // The body of the error page must not stay behind under the name of the downloaded program.
    EXPECT_FALSE(Exists(Target()));
}

TEST_F(UpdaterDlgTest, DownloadThatCannotStartShowsTheFailureTextAtOnce) {
    // One download per process: while another runs, the dialog's own cannot start.
    CFakeVendor vendor({.body = Body(200), .pauses = {50}});
    ASSERT_TRUE(vendor.Started());
    // Declared before the download that refers to it, so it is still alive when that download is
    // ended and destroyed.
    CRecordingHandler otherHandler;
    CUpdateDownload other(otherHandler, m_sandbox.Path("other.tmp"), vendor.BaseUrl());
    // Has to be running before the dialog opens. The pause at 50 bytes keeps it running for as
    // long as the dialog is up.
    ASSERT_TRUE(other.Start());

    const int nResult = RunDialog(vendor.BaseUrl(), {[&](CUpdaterDlg& dlg) {
                                      // Checked without a "not yet" return: OK must be visible the
                                      // first time the step runs, and waiting for it would hide a
                                      // failure that is reported late.
                                      EXPECT_TRUE(dlg.IsOkShown());
                                      EXPECT_EQ(dlg.StatusText(), "自动更新失败，请到 " + vendor.BaseUrl() +
                                                                      " 下载最新版本软件");
                                      EXPECT_EQ(Gauge(dlg), 0);
                                      ClickOk(dlg);
                                      return true;
                                  }});
    // The other transfer is still held at its pause, and is ended here while its handler and the
    // server exist.
    other.End();
    EXPECT_EQ(nResult, wxID_OK);
    EXPECT_FALSE(Exists(Target()));
}

TEST_F(UpdaterDlgTest, EscapeOrCloseMidDownloadCancelsAndJoins) {
    const struct {
        const char* name;
        // The way to end the dialog is a function, so the key and the window's close box go
        // through the same checks.
        std::function<void(CUpdaterDlg&)> end;
    } ways[] = {
        {"Escape", [](CUpdaterDlg& dlg) { EXPECT_TRUE(guitest::PressRealKey(dlg, "Escape")); }},
        {"close box", [](CUpdaterDlg& dlg) { EXPECT_TRUE(guitest::ClickCloseBox(dlg)); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Nothing calls Release in this test, so the download cannot finish by itself and the
        // cancel is what ends it.
        CFakeVendor vendor({.body = Body(200), .pauses = {50}});
        ASSERT_TRUE(vendor.Started());
        const int nResult = RunDialog(vendor.BaseUrl(), {[&](CUpdaterDlg& dlg) {
                                          if (Gauge(dlg) != 25)
                                              return false;
                                          // Without this, the later check that no file is left
                                          // would also pass if none had ever been written.
                                          EXPECT_TRUE(Exists(Target())) << "no partial file mid-download";
                                          way.end(dlg);
                                          return true;
                                      }});
        EXPECT_EQ(nResult, wxID_CANCEL);
        // Joined before ShowModal returned: the callback was detached and the download thread,
        // which deletes the partial file before it ends, had ended.
        EXPECT_TRUE(m_bDetachedAtReturn);
        EXPECT_FALSE(m_bTargetAtReturn);
    }
}

// Real key presses in each state of the dialog, wherever the focus is: Escape and the close box
// cancel at any time; Enter (main or keypad) acts as OK whenever OK is visible and does nothing
// while it is hidden.
TEST_F(UpdaterDlgTest, RealKeysEndTheDialogInEveryState) {
    // The state in which the action is made. Complete and failed both show OK, but only complete
    // leaves a file.
    enum class Reached { downloading, complete, failed };
    const struct {
        const char* state;
        Reached reached;
        ProgramReply reply;
    } states[] = {
        {"downloading (stalled)", Reached::downloading, {.body = Body(200), .pauses = {50}}},
        {"complete", Reached::complete, {.body = Body(200)}},
        {"failed", Reached::failed, {.nStatus = 404, .body = Body(200)}},
    };
    // Six actions in three states give eighteen runs. Escape and Enter are tried with and without
    // the focus on OK, since the focused control sees a key first.
    const struct {
        const char* name;
        std::string key; // empty: the close box
        bool bFocusOk;
        bool bActsAsOk; // when OK is visible
    } actions[] = {
        {"Escape", "Escape", false, false},   {"Escape, OK focused", "Escape", true, false},
        {"close box", "", false, false},      {"Enter", "Return", false, true},
        {"keypad Enter", "KP_Enter", false, true}, {"Enter, OK focused", "Return", true, true},
    };
    for (const auto& state : states) {
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string(state.state) + ", " + action.name);
            CFakeVendor vendor(state.reply);
            ASSERT_TRUE(vendor.Started());
            const bool bOkVisible = state.reached != Reached::downloading;
            // The steps capture the loop variables and the server by reference, which holds
            // because RunDialog uses them up before the round ends.
            std::vector<CDialogScript::Step> steps = {[&](CUpdaterDlg& dlg) {
                // While downloading, the state is recognised by the stalled bar at 25; the two
                // finished states are recognised by OK appearing.
                if (state.reached == Reached::downloading ? Gauge(dlg) != 25 : !dlg.IsOkShown())
                    return false;
                // A download that failed here shows OK too. Waiting for the exact text keeps the
                // action from being tried in the wrong state.
                if (state.reached == Reached::complete && dlg.StatusText() != COMPLETE_TEXT)
                    return false;
                // A hidden button cannot take the focus, so in the downloading state the rows that
                // ask for it run with the focus where it was.
                if (action.bFocusOk && dlg.IsOkShown())
                    dlg.FindWindow(wxID_OK)->SetFocus();
                if (action.key.empty())
                    EXPECT_TRUE(guitest::ClickCloseBox(dlg));
                else
                    EXPECT_TRUE(guitest::PressRealKey(dlg, action.key));
                return true;
            }};
            // True for the three Enter rows while downloading. Nothing would end the dialog then,
            // so a second step checks that it is still open and leaves by Escape.
            const bool bIgnored = !action.key.empty() && action.bActsAsOk && !bOkVisible;
            if (bIgnored) {
                steps.push_back(Settle());
                steps.push_back([&](CUpdaterDlg& dlg) {
                    EXPECT_TRUE(dlg.IsModal()) << "Enter ended the dialog while OK was hidden";
                    EXPECT_TRUE(guitest::PressRealKey(dlg, "Escape"));
                    return true;
                });
            }
            const int nResult = RunDialog(vendor.BaseUrl(), std::move(steps));
            // Enter during the download expects wxID_CANCEL, which comes from the Escape that
            // follows it.
            EXPECT_EQ(nResult, action.bActsAsOk && bOkVisible ? wxID_OK : wxID_CANCEL);
            // Joined before ShowModal returned; only a whole file stays (what becomes of it is
            // the road's business).
            EXPECT_TRUE(m_bDetachedAtReturn);
            EXPECT_EQ(m_bTargetAtReturn, state.reached == Reached::complete);
            if (state.reached == Reached::complete) {
                EXPECT_EQ(ReadFileBytes(Target()), Body(200));
            }
            // The sandbox is shared by all rounds. A whole file kept from a complete round would
            // make the next round see a target it did not download.
            std::remove(Target().c_str());
        }
    }
}

TEST_F(UpdaterDlgTest, UpdateRoadThroughTheRealDialog) {
    const std::string program = m_sandbox.Path("Orlapen");
    // The old program gets mode 0755 so that the check at the end can tell whether the replacement
    // took over its permissions.
    ASSERT_TRUE(WriteFileBytes(program, "old program", 0755));
    const CTestKey key = CTestKey::Make();
    // The served bytes are what Sign returned, and the matching public key is put into trustedKeys
    // below.
    const std::string newProgram = key.Sign("new program");
    CFakeVendor vendor({.body = newProgram});
    ASSERT_TRUE(vendor.Started());

    std::vector<std::string> started;
    CUpdateRoadEnv env;
    env.strBaseUrl = vendor.BaseUrl();
    env.trustedKeys = {key.publicKey};
    // The one step of the road that is not replaced by a stub: it opens the real dialog, which the
    // script then finds as a modal window.
    env.runDialog = [](const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
        return RunUpdaterDialog(nullptr, files, baseUrl);
    };
    // The road should end without a message of its own, so one that appears fails the test and
    // prints its text.
    env.showMessage = [](const std::string& text, const std::string&) { ADD_FAILURE() << text; };
    // Records the call instead of starting a process, and reports success so that the road goes
    // on.
    env.startProgram = [&](const std::string& path, const std::string& argument) {
        started = {path, argument};
        return true;
    };
    env.sleep = [](unsigned) {};
    // Has to exist before the road is run, which blocks inside the dialog. It presses OK after
    // success or failure alike; the outcome and the files tell which it was.
    CDialogScript script(FindModalUpdater, {[](CUpdaterDlg& dlg) {
        if (!dlg.IsOkShown())
            return false;
        ClickOk(dlg);
        return true;
    }});

    EXPECT_EQ(RunUpdateRoadWith(program, env), UpdateRoadOutcome::swapped);
    EXPECT_TRUE(script.Finished());
    // The new program is started from the old one's path, with the path of the set-aside copy as
    // its argument.
    EXPECT_EQ(started, (std::vector<std::string>{program, program + ".old"}));
    EXPECT_EQ(ReadFileBytes(program), newProgram);
    EXPECT_EQ(FileMode(program), 0755u);
    EXPECT_EQ(ReadFileBytes(program + ".old"), "old program");
}

} // namespace
