// Daily unattended runs, the way a user sets them up and meets them on Linux: the "每天自动学习"
// box of the main window with real clicks and keys (GNOME Keyring and the recording notification
// service on the test's private bus: with-session-bus.sh --keyring), the desktop program's
// unattended mode and `orlapen-cli --unattended`. The site is the simulated one on loopback.
//
// No user systemd manager can run on the build machines, so `systemctl --user` is the stand-in of
// tests/support/fake-systemctl, which enables a unit only once the real `systemd-analyze verify`
// has loaded it with our drop-ins and reports the time as `systemd-analyze calendar` normalises it.
// The box's cases run twice: with the stand-in answering at once, and answering each call after
// 2 s, as a user manager busy at log-in does, so that the user's clicks come before its answers.
#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "cli/CliMain.h"
#include "engine/DailyRuns.h"
#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "platform/RunLock.h"
#include "platform/StudySchedule.h"
#include "platform/UserDirs.h"
#include "platform/SystemdUnits.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/MainDialogFixture.h"
#include "tests/gui/RealKeys.h"
#include "tests/gui/RealUser.h"
#include "tests/gui/RecordedNotifications.h"
#include "tests/support/CliRunner.h"
#include "ui/GuiText.h"
#include "ui/UnattendedRun.h"

using guitest::PumpUntil;
using guitest::TypeInto;

namespace {

namespace fs = std::filesystem;

const char kAccount[] = "demo";
const char kPassword[] = "demo123";

std::string U(const std::string& cp936) { return platform::Cp936ToUtf8(cp936); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DailyRunTest : public guitest::MainDialogTest {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("ORLAPEN_TEST_NOTIFICATIONS"), nullptr)
            << "no notification service: run under tests/gui/with-session-bus.sh --keyring";
        ASSERT_TRUE(m_site.Start());
        m_siteUrl = m_site.BaseUrl();
        ASSERT_EQ(platform::ForgetPassword(m_siteUrl, kAccount).status, platform::KeyringStatus::Done);
        // The stand-in systemctl first, with the templates as the package installs them.
        m_units = fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "units";
        fs::create_directories(m_units);
        std::string service = ReadText(fs::path(STUDY_UNITS_DIR) / "orlapen-study@.service.in");
        service.replace(service.find("@ORLAPEN_CLI_PATH@"), 18, "/usr/bin/orlapen-cli");
        std::ofstream(m_units / "orlapen-study@.service") << service;
        fs::copy_file(fs::path(STUDY_UNITS_DIR) / "orlapen-study@.timer", m_units / "orlapen-study@.timer",
                      fs::copy_options::overwrite_existing);
        m_savedPath = std::getenv("PATH");
        setenv("PATH", (std::string(FAKE_SYSTEMCTL_DIR) + ":" + m_savedPath).c_str(), 1);
        setenv("FAKE_SYSTEMCTL_UNITS", m_units.c_str(), 1);
        m_nNoticesBefore = guitest::Recorded().size();
        MainDialogTest::SetUp();
    }
    void TearDown() override {
        MainDialogTest::TearDown();
        setenv("PATH", m_savedPath.c_str(), 1);
        unsetenv("FAKE_SYSTEMCTL_UNITS");
        unsetenv("FAKE_SYSTEMCTL_DELAY");
    }

    fs::path UnitDir() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "systemd" / "user"; }
    bool Enabled() const {
        return fs::is_symlink(UnitDir() / "timers.target.wants" /
                              ("orlapen-study@" + platform::SystemdInstanceName(kAccount) + ".timer"));
    }
    bool PaneHas(const std::string& cp936) const {
        return m_dlg->m_richLog->GetValue().find(FromAnsi(cp936)) != wxString::npos;
    }
    bool Click(wxWindow* control) { return guitest::ClickRealMouse(*control); }
    bool ToggleByClick(wxCheckBox* box) {
        const bool before = box->GetValue();
        return Click(box) && PumpUntil([&] { return box->GetValue() != before; });
    }
    // Account, password and the daily box at `time`, as a user fills them in.
    void FillIn(const std::string& time) {
        ASSERT_TRUE(guitest::Activate(m_dlg));
        ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
        ASSERT_TRUE(Click(m_dlg->m_editPassword));
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editPassword; }));
        ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, kPassword));
        ASSERT_TRUE(ToggleByClick(m_dlg->m_checkDaily));
        ASSERT_TRUE(Click(m_dlg->m_editDailyTime));
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editDailyTime; }));
        wxUIActionSimulator user;
        ASSERT_TRUE(user.Char('a', wxMOD_CONTROL));
        ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_editDailyTime->GetStringSelection() == "08:00"; }));
        ASSERT_TRUE(TypeInto(m_dlg->m_editDailyTime, time));
        ASSERT_EQ(m_dlg->m_editDailyTime->GetValue(), time);
    }
    bool PressEnter() {
        wxUIActionSimulator user;
        return user.Char(WXK_RETURN);
    }
    std::vector<guitest::Notification> Notices() const {
        const std::vector<guitest::Notification> all = guitest::Recorded();
        return {all.begin() + static_cast<std::ptrdiff_t>(m_nNoticesBefore), all.end()};
    }
    std::string RunLogs() const {
        std::string all;
        const fs::path dir = fs::path(std::getenv("XDG_STATE_HOME")) / "orlapen" / "logs";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error))
            all += ReadText(entry.path());
        return all;
    }

    sitesim::SiteSimulator m_site{guitest::DemoAccount({{"c1", "课程一", 40, true}})};
    fs::path m_units;
    std::string m_savedPath;
    std::size_t m_nNoticesBefore = 0;
};

// The box's cases, with the stand-in systemctl answering each call after GetParam() seconds.
class DailyBoxTest : public DailyRunTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // Before the window opens: its first lookups are slow too.
        if (GetParam() > 0)
            setenv("FAKE_SYSTEMCTL_DELAY", std::to_string(GetParam()).c_str(), 1);
        DailyRunTest::SetUp();
    }
    // Long enough for every answer to questions asked so far to have come back and been shown.
    void LetTheSchedulerAnswer() {
        if (GetParam() > 0)
            PumpUntil([] { return false; }, std::chrono::seconds(3 * GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Scheduler, DailyBoxTest, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? "AnsweringAfter" + std::to_string(info.param) + "s"
                                                   : std::string("AnsweringAtOnce");
                         });

TEST_P(DailyBoxTest, TheBoxSchedulesOnceSignedInShowsItNextTimeAndUntickingRemovesIt) {
    EXPECT_FALSE(m_dlg->m_checkDaily->GetValue());
    // Leaving the account field asked whether it has a daily run; with a slow scheduler the box is
    // ticked and the time typed before the answer ("none") comes, which must leave them as they are.
    ASSERT_NO_FATAL_FAILURE(FillIn("21:30"));
    LetTheSchedulerAnswer();
    EXPECT_TRUE(m_dlg->m_checkDaily->GetValue()) << "the scheduler's answer unticked the box the user ticked";
    EXPECT_EQ(m_dlg->m_editDailyTime->GetValue(), "21:30");
    // A daily run needs the stored password: the box took "记住密码" with it.
    EXPECT_TRUE(m_dlg->m_checkRemember->GetValue());
    EXPECT_FALSE(Enabled()) << "scheduled before the account signed in";

    const int runsBefore = m_dlg->RunsStarted();
    ASSERT_TRUE(PressEnter());
    ASSERT_TRUE(WaitForRunStart(runsBefore));
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_TRUE(PumpUntil([this] { return PaneHas("已设置每天 21:30 自动学习"); }, std::chrono::seconds(30)))
        << ToAnsi(m_dlg->m_richLog->GetValue());
    EXPECT_TRUE(Enabled());
    EXPECT_EQ(platform::LookupPassword(m_siteUrl, kAccount).password, kPassword);
    const platform::ScheduleReply listed = platform::ListDailyStudies();
    ASSERT_EQ(listed.status, platform::ScheduleStatus::Done) << listed.reason;
    ASSERT_EQ(listed.studies.size(), 1u);
    EXPECT_EQ(listed.studies[0].account, kAccount);
    EXPECT_EQ(listed.studies[0].time, (StudyTime{21, 30}));
    EXPECT_GT(listed.studies[0].nextStart, std::time(nullptr)) << "the scheduler's next start";

    // The next start of the window: the remembered account's box and time.
    CloseAndDestroy();
    Open();
    EXPECT_TRUE(PumpUntil([this] { return m_dlg->m_checkDaily->GetValue(); })) << "the box does not show the daily run";
    EXPECT_EQ(m_dlg->m_editDailyTime->GetValue(), "21:30");

    // Unticking removes it at once; "记住密码" stays as it was.
    LetTheSchedulerAnswer();
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(ToggleByClick(m_dlg->m_checkDaily));
    ASSERT_TRUE(PumpUntil([this] { return PaneHas("已取消每天自动学习"); }, std::chrono::seconds(30)));
    EXPECT_FALSE(Enabled());
    EXPECT_TRUE(m_dlg->m_checkRemember->GetValue());
    EXPECT_EQ(platform::ListDailyStudies().studies, std::vector<platform::ScheduledStudy>{});
}

TEST_F(DailyRunTest, WithoutAUserManagerThePaneSaysWhyAndTheBoxGoesOff) {
    setenv("PATH", m_savedPath.c_str(), 1); // the real systemctl, and no manager to reach
    ASSERT_NO_FATAL_FAILURE(FillIn("07:00"));
    const int runsBefore = m_dlg->RunsStarted();
    ASSERT_TRUE(PressEnter());
    ASSERT_TRUE(WaitForRunStart(runsBefore));
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_TRUE(PumpUntil([this] { return PaneHas("未能设置每天自动学习：无法连接 systemd 用户管理器"); },
                          std::chrono::seconds(30)))
        << ToAnsi(m_dlg->m_richLog->GetValue());
    EXPECT_FALSE(m_dlg->m_checkDaily->GetValue());
    EXPECT_FALSE(fs::exists(UnitDir()));
}

// The user unticks the box of an account whose daily run the scheduler has not yet reported: when
// the answer comes, the box stays unticked and the daily run it found goes.
TEST_P(DailyBoxTest, ABoxUntickedBeforeTheAnswerRemovesTheDailyRunFound) {
    ASSERT_EQ(platform::StorePassword(m_siteUrl, kAccount, kPassword).status, platform::KeyringStatus::Done);
    CliEnvironment env;
    ASSERT_EQ(testsupport::RunCli({"--schedule", "06:45", kAccount}, "", env).status, kCliDone);
    ASSERT_TRUE(Enabled());

    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
    ASSERT_TRUE(Click(m_dlg->m_editPassword)); // the account field is left: the lookups are asked
    ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_dlg->m_editPassword; }));
    if (GetParam() > 0) {
        // Ticked and unticked again while the scheduler has not answered.
        ASSERT_TRUE(ToggleByClick(m_dlg->m_checkDaily));
        ASSERT_TRUE(ToggleByClick(m_dlg->m_checkDaily));
        ASSERT_TRUE(PumpUntil([this] { return PaneHas("已取消每天自动学习"); }, std::chrono::seconds(30)))
            << ToAnsi(m_dlg->m_richLog->GetValue());
        EXPECT_FALSE(m_dlg->m_checkDaily->GetValue());
        EXPECT_FALSE(Enabled());
    } else {
        // Answered at once: the box shows the daily run, and the user's untick removes it.
        ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_checkDaily->GetValue(); }));
        EXPECT_EQ(m_dlg->m_editDailyTime->GetValue(), "06:45");
        ASSERT_TRUE(ToggleByClick(m_dlg->m_checkDaily));
        ASSERT_TRUE(PumpUntil([this] { return PaneHas("已取消每天自动学习"); }, std::chrono::seconds(30)));
        EXPECT_FALSE(Enabled());
    }
    // The keyring's answer (the stored password) fills the empty password field.
    EXPECT_TRUE(PumpUntil([this] { return m_dlg->m_editPassword->GetValue() == kPassword; }));
}

// Start refuses a bad time, and an account that studies elsewhere, with a "提示" box: no run.
TEST_P(DailyBoxTest, ABadTimeOrAnAccountStudyingElsewhereStartsNoRun) {
    const struct {
        const char* time;
        bool holdLock;
        const char* says;
    } cases[] = {
        {"25:00", false, "时间不对：25:00（应为 HH:MM，如 08:00）"},
        {"8", false, "时间不对：8（应为 HH:MM，如 08:00）"},
        {"08:00", true, "账号 demo 正在另一个 Orlapen 程序中学习，请稍候"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        CloseAndDestroy();
        Open();
        ASSERT_NO_FATAL_FAILURE(FillIn(c.time));
        std::optional<platform::CRunLock> elsewhere;
        if (c.holdLock)
            elsewhere.emplace(kAccount);
        guitest::CBoxAnswerer user;
        const int runsBefore = m_dlg->RunsStarted();
        ASSERT_TRUE(PressEnter());
        ASSERT_TRUE(PumpUntil([&] { return !user.m_boxes.empty(); })) << "no message box";
        EXPECT_EQ(user.m_boxes.front().first, FromAnsi("提示"));
        EXPECT_EQ(user.m_boxes.front().second, FromAnsi(c.says));
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(m_dlg->RunsStarted(), runsBefore);
        EXPECT_FALSE(Enabled());
    }
}

// The desktop program's unattended mode, as the daily run starts it: studies with the stored
// password and ends with a notification; without one, or with the account busy, it says so.
TEST_F(DailyRunTest, TheUnattendedDesktopProgramStudiesAndTells) {
    // Nothing stored yet.
    EXPECT_EQ(RunUnattended(kAccount, m_siteUrl), kCliSignInFailed);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_NE(Notices()[0].body.find(U("没有保存的密码")), std::string::npos) << Notices()[0].body;
    EXPECT_NE(RunLogs().find(U("账号 demo：没有保存的密码，未登录")), std::string::npos) << RunLogs();

    ASSERT_EQ(platform::StorePassword(m_siteUrl, kAccount, kPassword).status, platform::KeyringStatus::Done);
    {
        const platform::CRunLock elsewhere(kAccount);
        EXPECT_EQ(RunUnattended(kAccount, m_siteUrl), kCliAlreadyStudying);
        EXPECT_NE(RunLogs().find(U("账号 demo 正在另一个 Orlapen 程序中学习，本次未开始")), std::string::npos);
    }
    EXPECT_EQ(RunUnattended(kAccount, m_siteUrl), kCliDone);
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[1].summary, "Orlapen");
    EXPECT_NE(Notices()[1].body.find(U("账号 demo：学习结束：共 1 门课程，已完成 1 门")), std::string::npos)
        << Notices()[1].body;
    EXPECT_NE(RunLogs().find(U("当前进度：100%")), std::string::npos) << RunLogs();
}

// `orlapen-cli --unattended`, what the systemd service runs: the same, without a window.
TEST_F(DailyRunTest, TheUnattendedCommandLineStudiesAndTells) {
    CliEnvironment env = testsupport::SiteEnvironment(m_siteUrl);
    // The user's own places (this test's scratch ones), where the lock held below is.
    env.runLockDir = platform::StateDir() + "/runs";
    testsupport::CliResult result = testsupport::RunCli({"--unattended", kAccount}, "", env);
    EXPECT_EQ(result.status, kCliSignInFailed) << result.err;
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_NE(Notices()[0].body.find(U("没有保存的密码")), std::string::npos) << Notices()[0].body;

    ASSERT_EQ(platform::StorePassword(m_siteUrl, kAccount, kPassword).status, platform::KeyringStatus::Done);
    {
        const platform::CRunLock elsewhere(kAccount);
        result = testsupport::RunCli({"--unattended", kAccount}, "", env);
        EXPECT_EQ(result.status, kCliAlreadyStudying);
        EXPECT_NE(result.out.find(U("正在另一个 Orlapen 程序中学习，本次未开始")), std::string::npos) << result.out;
    }
    result = testsupport::RunCli({"--unattended", kAccount}, "", env);
    EXPECT_EQ(result.status, kCliDone) << result.err;
    ASSERT_EQ(Notices().size(), 3u);
    EXPECT_NE(Notices()[2].body.find(U("学习结束：共 1 门课程，已完成 1 门")), std::string::npos) << Notices()[2].body;
}

// What systemd would run for the daily run: the command of the service's drop-in, with the
// account the instance names for %I, read as systemd reads an ExecStart line (a quoted word with
// C escapes, %% and $$). The program is the command-line program built for the loopback site.
std::vector<std::string> ServiceCommand(const std::string& dropIn, const std::string& account) {
    const std::string key = "\nExecStart=\"";
    const std::size_t at = dropIn.rfind(key);
    if (at == std::string::npos)
        return {};
    std::vector<std::string> words(1);
    std::size_t i = at + key.size();
    for (; i < dropIn.size() && dropIn[i] != '"'; ++i) {
        if ((dropIn[i] == '\\' || dropIn[i] == '%' || dropIn[i] == '$') && i + 1 < dropIn.size())
            ++i;
        words[0] += dropIn[i];
    }
    std::string rest = dropIn.substr(i + 1, dropIn.find('\n', i) - i - 1);
    for (std::size_t from = 0; from < rest.size();) {
        const std::size_t space = rest.find(' ', from);
        const std::string word = rest.substr(from, space == std::string::npos ? std::string::npos : space - from);
        if (!word.empty())
            words.push_back(word == "%I" ? account : word);
        from = space == std::string::npos ? rest.size() : space + 1;
    }
    return words;
}

TEST_F(DailyRunTest, TheServiceOfTheDailyRunStudiesTheAccount) {
    sitesim::SiteSimulator loopbackSite(guitest::DemoAccount({{"c1", "c1", 40, true}, {"c2", "c2", 90, true}}));
    ASSERT_TRUE(loopbackSite.Start(ORLAPEN_LOOPBACK_PORT));
    ASSERT_EQ(platform::StorePassword(loopbackSite.BaseUrl(), kAccount, kPassword).status, platform::KeyringStatus::Done);
    CliEnvironment env;
    env.unattendedProgram = LOOPBACK_CLI;
    const testsupport::CliResult made = testsupport::RunCli({"--schedule", "06:15", kAccount}, "", env);
    ASSERT_EQ(made.status, kCliDone) << made.err;

    const std::string instance = platform::SystemdInstanceName(kAccount);
    const std::vector<std::string> command = ServiceCommand(
        ReadText(UnitDir() / ("orlapen-study@" + instance + ".service.d") / "orlapen.conf"), U(kAccount));
    ASSERT_EQ(command, (std::vector<std::string>{LOOPBACK_CLI, "--unattended", "demo"}));
    std::string line;
    for (const std::string& word : command)
        line += "'" + word + "' ";
    const int status = std::system((line + "</dev/null >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCliDone);
    EXPECT_NE(RunLogs().find(U("学习结束：共 2 门课程，已完成 2 门，未完成 0 门")), std::string::npos) << RunLogs();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_NE(Notices()[0].body.find(U("学习结束：共 2 门课程，已完成 2 门")), std::string::npos) << Notices()[0].body;
}

// Three daily runs while nobody is there: one studies, one finds the site down, one has its stored
// password refused. The window then opens with all three, the refused one first with what to do;
// the next daily run does not send the refused password; the user types it again, and the daily run
// after that studies. Failures stay on screen (urgency critical); a success does not.
TEST_F(DailyRunTest, TheWindowTellsWhatDailyRunsDidAndARefusedPasswordIsNotSentAgain) {
    sitesim::SiteSimulator site(guitest::DemoAccount({{"c1", "c1", 90, true}}));
    ASSERT_TRUE(site.Start(ORLAPEN_LOOPBACK_PORT));
    ASSERT_EQ(platform::StorePassword(site.BaseUrl(), kAccount, kPassword).status, platform::KeyringStatus::Done);
    CliEnvironment env;
    env.unattendedProgram = LOOPBACK_CLI;
    ASSERT_EQ(testsupport::RunCli({"--schedule", "08:04", kAccount}, "", env).status, kCliDone);
    const std::vector<std::string> command = ServiceCommand(
        ReadText(UnitDir() / ("orlapen-study@" + platform::SystemdInstanceName(kAccount) + ".service.d") / "orlapen.conf"),
        U(kAccount));
    ASSERT_EQ(command.size(), 3u);
    const auto dailyRun = [&command] {
        std::string line;
        for (const std::string& word : command)
            line += "'" + word + "' ";
        const int status = std::system((line + "</dev/null >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto signInPosts = [&site] {
        const std::vector<std::string> log = site.RequestLog();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) { return line == "POST /index.aspx"; });
    };

    EXPECT_EQ(dailyRun(), kCliDone);
    site.AddFault({sitesim::Stage::StartPage, sitesim::FaultKind::Status, 404});
    EXPECT_EQ(dailyRun(), kCliSignInFailed);
    site.ClearFaults();
    ASSERT_EQ(platform::StorePassword(site.BaseUrl(), kAccount, "changed-elsewhere").status,
              platform::KeyringStatus::Done);
    EXPECT_EQ(dailyRun(), kCliSignInFailed);
    ASSERT_EQ(Notices().size(), 3u);
    EXPECT_EQ(Notices()[0].urgency, 1) << Notices()[0].body;
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(Notices()[i].urgency, 2) << "a failure that may go unseen: " << Notices()[i].body;
        EXPECT_EQ(Notices()[i].expires, 0) << Notices()[i].body;
    }

    // The window, as the user opens it next.
    CloseAndDestroy();
    m_siteUrl = site.BaseUrl();
    Open();
    const wxString pane = m_dlg->m_richLog->GetValue();
    const std::vector<std::string> expected = {
        "自动学习 demo 未登录（网站拒绝了保存的密码）：请重新输入密码并开始学习",
        " 自动学习 demo：1 门课程已全部完成",
        " 自动学习 demo：网站无法访问，明天再试",
        " 自动学习 demo：未登录：网站拒绝了保存的密码",
    };
    std::size_t from = 0;
    for (const std::string& line : expected) {
        const std::size_t at = pane.find(FromAnsi(line), from);
        ASSERT_NE(at, wxString::npos) << "missing or out of order: " << line << "\n" << ToAnsi(pane);
        from = at;
    }

    // The refused password is not sent again; the run says why, and it stays on screen.
    const auto postsBefore = signInPosts();
    EXPECT_EQ(dailyRun(), kCliSignInFailed);
    EXPECT_EQ(signInPosts(), postsBefore) << "the refused password was sent again";
    ASSERT_EQ(Notices().size(), 4u);
    EXPECT_NE(Notices()[3].body.find(U("网站曾拒绝保存的密码")), std::string::npos) << Notices()[3].body;
    EXPECT_EQ(Notices()[3].urgency, 2);
    EXPECT_NE(RunLogs().find(U("网站曾拒绝保存的密码，为免账号被锁定，本次未登录")), std::string::npos);

    // The user types the password again over the stored one and starts.
    ASSERT_TRUE(guitest::Activate(m_dlg));
    ASSERT_TRUE(TypeInto(m_dlg->m_editAccount, kAccount));
    ASSERT_TRUE(Click(m_dlg->m_editPassword));
    ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_checkRemember->GetValue(); })) << "the stored password was not found";
    wxUIActionSimulator user;
    ASSERT_TRUE(user.Char('a', wxMOD_CONTROL));
    ASSERT_TRUE(PumpUntil([this] { return !m_dlg->m_editPassword->GetStringSelection().empty(); }));
    ASSERT_TRUE(TypeInto(m_dlg->m_editPassword, kPassword));
    const int runsBefore = m_dlg->RunsStarted();
    ASSERT_TRUE(PressEnter());
    ASSERT_TRUE(WaitForRunStart(runsBefore));
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_TRUE(PumpUntil([&] { return !StoredPasswordRefused(platform::StateDir(), site.BaseUrl(), kAccount); },
                          std::chrono::seconds(30)))
        << "signing in with the password typed again did not clear the refusal";
    EXPECT_EQ(platform::LookupPassword(site.BaseUrl(), kAccount).password, kPassword);

    EXPECT_EQ(dailyRun(), kCliDone);
    EXPECT_EQ(signInPosts(), postsBefore + 2) << "the window's sign-in and the daily run's";
}

} // namespace
