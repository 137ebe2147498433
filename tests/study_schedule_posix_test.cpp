// Daily runs on Linux, through the command-line program in-process: the units it writes are loaded
// by the real systemd tools. No user manager can run on the build machines (no systemd as init),
// so `systemctl --user` is a stand-in (tests/support/fake-systemctl) that enables a unit only after
// `systemd-analyze --user verify` has loaded it with our drop-ins, and reports the timer's time as
// `systemd-analyze calendar` normalises it; the case without a manager uses the real systemctl.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/DailyRuns.h"
#include "platform/CodePage.h"
#include "platform/SystemdUnits.h"
#include "tests/support/CliRunner.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CliResult;
using testsupport::RunCli;

// Literals here are code page 936, as the program's are; arguments, paths and what the terminal
// gets are UTF-8.
std::string U(const std::string& cp936) { return platform::Cp936ToUtf8(cp936); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the life of the object.
class CEnvVar {
public:
    CEnvVar(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvVar() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class DailyRunsOnLinux : public ::testing::Test {
protected:
    DailyRunsOnLinux()
        : m_config("XDG_CONFIG_HOME", m_scratch.Path("config")), m_path("PATH", std::string(FAKE_SYSTEMCTL_DIR) + ":" + std::getenv("PATH")),
          m_units("FAKE_SYSTEMCTL_UNITS", m_scratch.Path("units")), m_log("FAKE_SYSTEMCTL_LOG", m_scratch.Path("calls")) {}

    void SetUp() override {
        // The templates as the package installs them, and the program in a folder with Chinese
        // and a space in its name, which the service's drop-in has to quote.
        fs::create_directories(m_scratch.Path("units"));
        std::string service = ReadText(fs::path(STUDY_UNITS_DIR) / "orlapen-study@.service.in");
        service.replace(service.find("@ORLAPEN_CLI_PATH@"), 18, "/usr/bin/orlapen-cli");
        std::ofstream(m_scratch.Path("units") + "/orlapen-study@.service") << service;
        fs::copy_file(fs::path(STUDY_UNITS_DIR) / "orlapen-study@.timer", m_scratch.Path("units") + "/orlapen-study@.timer");
        fs::create_directories(m_scratch.Path(U("学习 程序")));
        m_program = m_scratch.Path(U("学习 程序")) + "/orlapen-cli";
        fs::copy_file(ORLAPEN_CLI_PROGRAM, m_program);
    }

    CliResult Cli(std::vector<std::string> args) {
        CliEnvironment env;
        env.unattendedProgram = m_program;
        env.runLogDir = m_scratch.Path("logs");
        return RunCli(std::move(args), "", env);
    }
    // A line of --schedules for an account at `hour`:`minute` that has had no daily run yet: its
    // next start is that time today, or tomorrow once it has passed.
    static std::string Listed(const std::string& account, int hour, int minute,
                              const std::string& last = "尚未运行") {
        const std::time_t now = std::time(nullptr);
        std::tm next = *std::localtime(&now);
        if (next.tm_hour * 60 + next.tm_min >= hour * 60 + minute)
            ++next.tm_mday;
        next.tm_hour = hour;
        next.tm_min = minute;
        next.tm_sec = 0;
        next.tm_isdst = -1;
        char clock[8];
        std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);
        return U(account + "\t每天 " + clock + "\t下次 " + ShortDateTime(std::mktime(&next)) + "\t上次 " + last + "\n");
    }
    fs::path UnitDir() const { return fs::path(m_scratch.Path("config")) / "systemd" / "user"; }
    fs::path TimerDropIn(const std::string& account) const {
        return UnitDir() / ("orlapen-study@" + platform::SystemdInstanceName(account) + ".timer.d") / "orlapen.conf";
    }
    bool Enabled(const std::string& account) const {
        return fs::is_symlink(UnitDir() / "timers.target.wants" /
                              ("orlapen-study@" + platform::SystemdInstanceName(account) + ".timer"));
    }
    std::string Calls() const { return ReadText(m_scratch.Path("calls")); }

    testsupport::CScratchDir m_scratch;
    CEnvVar m_config;
    CEnvVar m_path;
    CEnvVar m_units;
    CEnvVar m_log;
    std::string m_program;
};

TEST_F(DailyRunsOnLinux, ScheduleListMoveAndRemove) {
    CliResult made = Cli({"--schedule", "08:30", U("张三 01"), "110101199001011234"});
    ASSERT_EQ(made.status, kCliDone) << made.err;
    EXPECT_NE(made.out.find(U("账号 张三 01：已设置每天 08:30 自动学习")), std::string::npos) << made.out;
    EXPECT_TRUE(Enabled("张三 01"));
    EXPECT_TRUE(Enabled("110101199001011234"));
    // The service runs this program, unattended, on the account the instance names.
    const fs::path serviceDropIn = UnitDir() / ("orlapen-study@" + platform::SystemdInstanceName("张三 01") + ".service.d") / "orlapen.conf";
    EXPECT_NE(ReadText(serviceDropIn).find("ExecStart=\"" + m_program + "\" --unattended %I"), std::string::npos);
    // Without a stored password the run could not sign in: the user hears of it now.
    EXPECT_TRUE(made.err.find(U("没有保存的密码")) != std::string::npos ||
                made.err.find(U("无法确认账号 张三 01 的密码已保存")) != std::string::npos)
        << made.err;

    CliResult listed = Cli({"--schedules"});
    ASSERT_EQ(listed.status, kCliDone) << listed.err;
    EXPECT_EQ(listed.out, Listed("110101199001011234", 8, 30) + Listed("张三 01", 8, 30));

    // Scheduling again moves the time (and the next start); the other account keeps its own.
    ASSERT_EQ(Cli({"--schedule", "7:05", U("张三 01")}).status, kCliDone);
    EXPECT_EQ(Cli({"--schedules"}).out, Listed("110101199001011234", 8, 30) + Listed("张三 01", 7, 5));

    // What the last daily run of an account did, from the record the daily runs keep.
    std::tm ran {};
    ran.tm_year = 2026 - 1900;
    ran.tm_mon = 11;
    ran.tm_mday = 17;
    ran.tm_hour = 7;
    ran.tm_min = 6;
    ran.tm_isdst = -1;
    CDailyRecord record(m_scratch.Path("logs"));
    ASSERT_TRUE(record.Add({std::mktime(&ran) - 86400, DailyOutcome::Done, "张三 01", "1 门课程已全部完成"}));
    ASSERT_TRUE(record.Add({std::mktime(&ran), DailyOutcome::Refused, "张三 01", "未登录：网站拒绝了保存的密码"}));
    EXPECT_EQ(Cli({"--schedules"}).out,
              Listed("110101199001011234", 8, 30) + Listed("张三 01", 7, 5, "12月17日 07:06：未登录：网站拒绝了保存的密码"));

    CliResult removed = Cli({"--unschedule", U("张三 01")});
    ASSERT_EQ(removed.status, kCliDone) << removed.err;
    EXPECT_NE(removed.out.find(U("账号 张三 01：已取消每天自动学习")), std::string::npos);
    EXPECT_FALSE(Enabled("张三 01"));
    EXPECT_FALSE(fs::exists(TimerDropIn("张三 01").parent_path()));
    EXPECT_EQ(Cli({"--schedules"}).out, Listed("110101199001011234", 8, 30));
}

TEST_F(DailyRunsOnLinux, BadInputChangesNothing) {
    ASSERT_EQ(Cli({"--schedule", "06:00", "known"}).status, kCliDone);
    const std::string before = ReadText(TimerDropIn("known"));
    const std::string callsBefore = Calls();

    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--schedule", "25:00", "known"}, "时间不对：25:00"},
        {{"--schedule", "8", "known"}, "时间不对：8"},
        {{"--schedule", "08:60", "known"}, "时间不对：08:60"},
        {{"--schedule", "known"}, "时间不对：known"},
        {{"--schedule"}, "--schedule 需要一个时间"},
        {{"--schedules", "known"}, "Usage:"},
        {{"--unschedule", "--schedule", "09:00", "known"}, "不能同时使用"},
        // One account without a daily run: the known one is not removed either.
        {{"--unschedule", "known", "nobody"}, "账号 nobody 没有设置每天自动学习"},
    };
    for (const auto& c : cases) {
        const CliResult result = Cli(c.args);
        EXPECT_EQ(result.status, kCliUsage) << c.says;
        EXPECT_NE(result.err.find(U(c.says)), std::string::npos) << result.err;
    }
    EXPECT_TRUE(Enabled("known"));
    EXPECT_EQ(ReadText(TimerDropIn("known")), before);
    // Only looks: the unknown account's case listed, and nothing was disabled or written.
    const std::string calls = Calls().substr(callsBefore.size());
    EXPECT_EQ(calls.find("disable"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("enable"), std::string::npos) << calls;
}

TEST_F(DailyRunsOnLinux, ARefusalHalfWayPutsEverythingBack) {
    ASSERT_EQ(Cli({"--schedule", "06:00", "moved"}).status, kCliDone);
    const std::string before = ReadText(TimerDropIn("moved"));
    {
        // The manager takes the new units but refuses to start the timer.
        CEnvVar fail("FAKE_SYSTEMCTL_FAIL", "restart");
        const CliResult moved = Cli({"--schedule", "09:00", "moved"});
        EXPECT_EQ(moved.status, kCliSystemUnavailable);
        EXPECT_NE(moved.err.find(U("systemd 未能启动")), std::string::npos) << moved.err;
        const CliResult fresh = Cli({"--schedule", "09:00", "fresh"});
        EXPECT_EQ(fresh.status, kCliSystemUnavailable);
    }
    EXPECT_EQ(ReadText(TimerDropIn("moved")), before);
    EXPECT_TRUE(Enabled("moved"));
    EXPECT_FALSE(fs::exists(TimerDropIn("fresh").parent_path()));
    EXPECT_FALSE(Enabled("fresh"));

    // A program without the installed templates cannot enable anything, and leaves nothing.
    fs::remove(m_scratch.Path("units") + "/orlapen-study@.timer");
    const CliResult orphan = Cli({"--schedule", "09:00", "orphan"});
    EXPECT_EQ(orphan.status, kCliSystemUnavailable);
    EXPECT_NE(orphan.err.find("does not exist"), std::string::npos) << orphan.err;
    EXPECT_FALSE(fs::exists(TimerDropIn("orphan").parent_path()));
}

TEST_F(DailyRunsOnLinux, WithoutAUserManagerNothingIsWritten) {
    // The real systemctl, with no manager to reach.
    CEnvVar path("PATH", "/usr/bin:/bin");
    CEnvVar runtime("XDG_RUNTIME_DIR", m_scratch.Dir());
    for (std::vector<std::string> args : {std::vector<std::string>{"--schedule", "08:00", "somebody"},
                                          std::vector<std::string>{"--schedules"},
                                          std::vector<std::string>{"--unschedule", "somebody"}}) {
        const CliResult result = Cli(args);
        EXPECT_EQ(result.status, kCliSystemUnavailable) << args[0];
        EXPECT_NE(result.err.find(U("无法连接 systemd 用户管理器")), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(UnitDir()));
}

TEST(SystemdUnits, InstanceNamesAreSystemdEscapeOnes) {
    // systemd's own tool is the yardstick; and each name gives its account back.
    for (const std::string account : {"110101199001011234", "张三", "a b/c-d", ".hidden", "x.y_z:1", "引号\"和\\反斜杠"}) {
        const std::string ours = platform::SystemdInstanceName(account);
        const std::string command = "systemd-escape -- '" + U(account) + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[512] = "";
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
        std::string theirs = line;
        theirs.erase(theirs.find_last_not_of('\n') + 1);
        EXPECT_EQ(ours, theirs) << U(account);
        EXPECT_EQ(platform::AccountOfInstance(ours), account) << ours;
    }
    for (const char* bad : {"", "a\\x4", "a\\xzz", "a b", "\xc3\xa9"})
        EXPECT_EQ(platform::AccountOfInstance(bad), std::nullopt) << bad;
}

TEST(SystemdUnits, DailyTimeOfWhatSystemdShows) {
    const struct {
        const char* shown;
        std::optional<StudyTime> time;
    } cases[] = {
        {"{ OnCalendar=*-*-* 08:30:00 ; next_elapse=Fri 2026-12-18 08:30:00 UTC }", StudyTime{8, 30}},
        {"{ OnCalendar=*-*-* 00:00:00 ; next_elapse=n/a }", StudyTime{0, 0}}, // "daily"
        {"{ OnCalendar=Mon *-*-* 08:00:00 ; next_elapse=n/a }", std::nullopt},
        {"{ OnCalendar=*-*-* 08:00:30 ; next_elapse=n/a }", std::nullopt},
        {"{ OnCalendar=*-*-* 08:00:00 ; x } { OnCalendar=*-*-* 09:00:00 ; x }", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DailyTimeOfTimersCalendar(c.shown), c.time) << c.shown;
}

} // namespace
