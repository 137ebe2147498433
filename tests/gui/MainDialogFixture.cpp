#include "tests/gui/MainDialogFixture.h"

#include <chrono>
#include <mutex>

#include <wx/frame.h>

#include "tests/gui/GuiTestSupport.h"
#include "ui/GuiText.h"

namespace guitest {

sitesim::Options DemoAccount(std::vector<sitesim::Course> courses) {
    sitesim::Options options;
    options.accounts.push_back({"demo", "demo123", "Tester", std::move(courses)});
    return options;
}

bool Activate(wxTopLevelWindow* window) {
    // With no window manager on the display, GTK gives a presented window the input focus itself.
    window->Raise();
    return PumpUntil([window] { return window->IsActive(); }, std::chrono::seconds(10));
}

void MainDialogTest::SetUp() {
    Open();
}

void MainDialogTest::TearDown() {
    CloseAndDestroy();
    if (m_other) {
        m_other->Destroy();
        Pump();
    }
}

void MainDialogTest::Open() {
    m_dlg = new CKeswinDlg(m_siteUrl);
    m_dlg->m_task.SetRequestPauseForTesting(std::chrono::milliseconds(2));
    m_dlg->Show();
    ASSERT_TRUE(PumpUntil([this] { return m_dlg->IsShownOnScreen(); }));
}

void MainDialogTest::CloseAndDestroy() {
    if (!m_dlg)
        return;
    CWatchdog watchdog("closing the main dialog", std::chrono::seconds(30));
    m_dlg->Close();
    delete m_dlg;
    m_dlg = nullptr;
}

void MainDialogTest::Type(const std::string& account, const std::string& password) {
    m_dlg->m_editAccount->ChangeValue(FromAnsi(account));
    m_dlg->m_editPassword->ChangeValue(FromAnsi(password));
}

bool MainDialogTest::RunToTheEnd() {
    m_dlg->OnBnClickedStart();
    return m_dlg->IsRunOpen() && WaitForRunEnd();
}

bool MainDialogTest::WaitForRunStart(int runsBefore) {
    return PumpUntil([this, runsBefore] { return m_dlg->RunsStarted() > runsBefore; });
}

bool MainDialogTest::WaitForRunEnd() {
    return PumpUntil([this] { return !m_dlg->IsRunOpen(); }, std::chrono::seconds(60));
}

std::vector<std::string> MainDialogTest::TaskLog() {
    std::lock_guard<std::mutex> hold(m_dlg->m_task.m_csLog);
    return m_dlg->m_task.m_log;
}

wxFrame* MainDialogTest::OtherWindow() {
    if (!m_other) {
        m_other = new wxFrame(nullptr, wxID_ANY, "another program", wxPoint(0, 0), wxSize(200, 100));
        m_other->Show();
        PumpUntil([this] { return m_other->IsShownOnScreen(); });
    }
    return m_other;
}

} // namespace guitest
