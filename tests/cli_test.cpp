// The command-line program in-process: arguments, password input, exit statuses, stop signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "cli/CliMain.h"
#include "cli/ConsoleWindow.h"
#include "cli/PasswordPrompt.h"
#include "platform/CodePage.h"
#include "tests/support/CliRunner.h"
#include "tests/support/ScriptedSite.h"
#include "tools/sitesim/SiteSim.h"

namespace {

using testsupport::CliResult;
using testsupport::RunCli;

class Cli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_site.Start()); }

    CliResult Run(std::vector<std::string> args, const std::string& input) {
        return RunCli(std::move(args), input, testsupport::SiteEnvironment(m_site.BaseUrl()));
    }

    sitesim::SiteSimulator m_site;
};

// A real terminal: the test holds the master side, the program gets the slave.
bool OpenPseudoTerminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    return slave >= 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(Cli, UsageErrorsAndInformation) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out; // UTF-8: the start of standard output, or all of it when `outIsAll`
        bool outIsAll;
        std::string errHas;
    } cases[] = {
        {"help", {"--help"}, "", kCliDone, "Usage: orlapen-cli ACCOUNT", false, ""},
        {"version", {"--version"}, "", kCliDone, "orlapen-cli v20170506\n", true, ""},
        {"no arguments", {}, "", kCliUsage, "", true, "Usage:"},
        {"an option after an account", {"a", "-b"}, "", kCliUsage, "", true, "Usage:"},
        {"unknown option", {"--password=x"}, "", kCliUsage, "", true, "Usage:"},
        {"blank account", {" \t "}, "pw\n", kCliUsage, "", true, platform::Cp936ToUtf8("请填写账号")},
        {"blank password", {"demo"}, "  \n", kCliUsage, "", true, platform::Cp936ToUtf8("请填写密码")},
        {"no password line", {"demo"}, "", kCliUsage, "", true, platform::Cp936ToUtf8("请填写密码")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = Run(c.args, c.input);
        EXPECT_EQ(result.status, c.status);
        if (c.outIsAll)
            EXPECT_EQ(result.out, c.out);
        else
            EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
        if (c.status == kCliUsage) {
            EXPECT_NE(result.err.find_first_not_of(" \n"), std::string::npos) << "a usage error says why";
        }
    }
    EXPECT_EQ(m_site.RequestCount(), 0);
}

TEST_F(Cli, DemoRunPrintsUtf8LinesAndSucceeds) {
    const CliResult result = Run({"demo"}, "demo123\r\n");
    EXPECT_EQ(result.status, kCliDone);
    EXPECT_NE(result.out.find(platform::Cp936ToUtf8("登录成功，姓名：张晓明\n")), std::string::npos) << result.out;
    EXPECT_TRUE(EndsWith(result.out, platform::Cp936ToUtf8("学习结束：共 3 门课程，已完成 3 门，未完成 0 门\n")))
        << result.out;
}

TEST_F(Cli, WrongPasswordExitsWithOne) {
    const CliResult result = Run({"demo"}, "nope\n");
    EXPECT_EQ(result.status, kCliSignInFailed);
    EXPECT_NE(result.out.find(platform::Cp936ToUtf8("请修改账号或密码后再试")), std::string::npos);
}

TEST_F(Cli, UnfinishedCourseExitsWithThree) {
    m_site.AddFault({sitesim::Stage::PlayerPage, sitesim::FaultKind::Status, 404});
    const CliResult result = Run({"demo"}, "demo123\n");
    EXPECT_EQ(result.status, kCliUnfinished);
    EXPECT_TRUE(EndsWith(result.out, platform::Cp936ToUtf8("（学习请求失败：HTTP 404）\n"))) << result.out;
}

// A stop signal mid-run ends it the way Ctrl-C does: the run stops, the worker is joined, the
// cookie file is gone, and the status names the signal.
TEST_F(Cli, StopSignalsEndTheRunAndLeaveNoCookieFile) {
    char runtime[] = "/tmp/orlapen-cli-run-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime, 1); // the cookie files go where this test can see them
    const std::filesystem::path cookieDir = std::filesystem::path(runtime) / "orlapen";

    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, kCliInterrupted}, {SIGTERM, kCliTerminated}, {SIGHUP, kCliHangUp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        std::atomic<bool> cookieSeen{false};
        const int before = m_site.RequestCount();
        auto signaller = std::async(std::launch::async, [&] {
            // Once the run is signed in (a cookie file exists and the list was asked for).
            for (int i = 0; i < 1000 && m_site.RequestCount() < before + 4; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::error_code ignored;
            cookieSeen = !std::filesystem::is_empty(cookieDir, ignored);
            std::raise(c.signal);
        });
        CliEnvironment env;
        env.siteUrl = m_site.BaseUrl(); // the product's own pause keeps the run going
        const CliResult result = RunCli({"demo"}, "demo123\n", env);
        signaller.wait();

        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(EndsWith(result.out, platform::Cp936ToUtf8("学习已停止\n"))) << result.out;
        EXPECT_TRUE(cookieSeen.load());
        EXPECT_TRUE(std::filesystem::is_empty(cookieDir)) << "the cookie file outlived the run";
    }

    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

std::vector<std::string> LinesOf(const std::string& utf8) {
    std::vector<std::string> lines;
    std::istringstream in(utf8);
    for (std::string line; std::getline(in, line);)
        lines.push_back(testsupport::WithoutTimestamp(platform::Utf8ToCp936(line)));
    return lines;
}

// Ctrl-C in the first course of an account with thousands: the summary stays a few lines, the same
// in the terminal and in the run log, and names the courses by the list's names.
TEST(CliSummary, AStoppedRunOfThousandsOfCoursesSumsUpInAFewLines) {
    constexpr int kCourses = 3000;
    sitesim::Options options;
    sitesim::Account account{"many", "many123", platform::Cp936ToUtf8("王芳"), {}};
    for (int i = 1; i <= kCourses; ++i)
        account.courses.push_back(
            {"K" + std::to_string(i), platform::Cp936ToUtf8("第" + std::to_string(i) + "讲 收入&费用"), 0, true});
    options.accounts.push_back(std::move(account));
    sitesim::SiteSimulator site(std::move(options));
    ASSERT_TRUE(site.Start());

    char dir[] = "/tmp/orlapen-cli-many-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    CliEnvironment env;
    env.siteUrl = site.BaseUrl(); // the product's own pause keeps the first course going
    env.runLogDir = dir;
    auto signaller = std::async(std::launch::async, [&site] {
        // Once the first course page was asked for: the list was read, the first course begun.
        for (int i = 0; i < 2000 && site.RequestCount() < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::raise(SIGINT);
    });
    const CliResult result = RunCli({"many"}, "many123\n", env);
    signaller.wait();

    EXPECT_EQ(result.status, kCliInterrupted);
    const std::vector<std::string> out = LinesOf(result.out);
    const auto summary = std::find_if(out.begin(), out.end(),
                                      [](const std::string& line) { return line.rfind("学习结束：", 0) == 0; });
    ASSERT_NE(summary, out.end()) << result.out.substr(0, 2000);
    EXPECT_EQ(std::vector<std::string>(summary, out.end()),
              (std::vector<std::string>{"学习结束：共 3000 门课程，已完成 0 门，未完成 3000 门",
                                        "未完成：第1讲 收入&费用（学习已停止）",
                                        "另有 2999 门课程未学习：第2讲 收入&费用、第3讲 收入&费用等", "学习已停止"}));
    EXPECT_LT(out.size(), 30u) << "no line per course";

    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        logText += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::vector<std::string> logged = LinesOf(logText);
    ASSERT_GE(logged.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(logged.end() - 4, logged.end()),
              std::vector<std::string>(summary, out.end()));
    std::filesystem::remove_all(dir);
}

TEST_F(Cli, SeveralAccountsOneAfterAnotherAndTheWorstStatus) {
    const struct {
        const char* name;
        std::string passwords;
        int status;
        std::string summary; // the closing lines, UTF-8
    } cases[] = {
        {"both finish", "demo123\ndemo456\n", kCliDone,
         "账号 demo：全部课程已完成\n账号 demo2：全部课程已完成\n"},
        {"the first is refused", "wrong\ndemo456\n", kCliSignInFailed, "账号 demo：登录失败\n账号 demo2：全部课程已完成\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sitesim::SiteSimulator site; // fresh progress for each case
        ASSERT_TRUE(site.Start());
        const CliResult result =
            RunCli({"demo", "demo2"}, c.passwords, testsupport::SiteEnvironment(site.BaseUrl()));

        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(EndsWith(result.out, platform::Cp936ToUtf8(c.summary))) << result.out;
        EXPECT_NE(result.out.find(platform::Cp936ToUtf8("登录成功，姓名：李华\n")), std::string::npos);
        EXPECT_EQ(site.Percent("demo2", "KJ2017004"), 100);
        EXPECT_EQ(site.Percent("demo2", "KJ2017005"), 100);
    }
}

TEST_F(Cli, EveryPasswordIsReadBeforeTheFirstRun) {
    const CliResult result = Run({"demo", "demo2"}, "demo123\n");
    EXPECT_EQ(result.status, kCliUsage);
    EXPECT_NE(result.err.find(platform::Cp936ToUtf8("请填写密码：demo2")), std::string::npos) << result.err;
    EXPECT_EQ(m_site.RequestCount(), 0);
}

TEST_F(Cli, AStopEndsTheCurrentAccountAndSkipsTheRest) {
    auto signaller = std::async(std::launch::async, [this] {
        for (int i = 0; i < 1000 && m_site.RequestCount() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::raise(SIGTERM);
    });
    CliEnvironment env;
    env.siteUrl = m_site.BaseUrl(); // the product's pause keeps the first run going
    const CliResult result = RunCli({"demo", "demo2"}, "demo123\ndemo456\n", env);
    signaller.wait();

    EXPECT_EQ(result.status, kCliTerminated);
    EXPECT_TRUE(EndsWith(result.out, platform::Cp936ToUtf8("学习已停止\n账号 demo：已停止\n账号 demo2：未开始\n")))
        << result.out;
    for (const std::string& request : m_site.RequestLog())
        EXPECT_EQ(request.find("KJ2017004"), std::string::npos) << "nothing of demo2 was asked for";
}

TEST_F(Cli, EveryRunIsRecordedInTheRunLogs) {
    char dir[] = "/tmp/orlapen-cli-runlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    CliEnvironment env = testsupport::SiteEnvironment(m_site.BaseUrl());
    env.runLogDir = std::string(dir) + "/logs";
    ASSERT_EQ(RunCli({"demo"}, "demo123\n", env).status, kCliDone);

    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(env.runLogDir)) {
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    EXPECT_NE(text.find(platform::Cp936ToUtf8(" 账号：demo ===\n")), std::string::npos) << text;
    EXPECT_TRUE(EndsWith(text, platform::Cp936ToUtf8("学习结束：共 3 门课程，已完成 3 门，未完成 0 门\n"))) << text;
    EXPECT_EQ(text.find("demo123"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(ConsoleStatus, SaysWhereTheRunIs) {
    using std::chrono::seconds;
    EXPECT_EQ(CConsoleWindow::StatusText({0, 0, -1}, seconds(3)), "准备中 · 已用 00:00:03");
    EXPECT_EQ(CConsoleWindow::StatusText({2, 3, -1}, seconds(61)), "课程 2/3 · 已用 00:01:01");
    EXPECT_EQ(CConsoleWindow::StatusText({2, 3, 68}, seconds(3725)), "课程 2/3 · 68% · 已用 01:02:05");
}

// On a terminal one status line stays under the log lines, redrawn in place; the log lines
// themselves come out as ever.
TEST_F(Cli, OnATerminalAStatusLineFollowsTheRun) {
    int master = -1, slave = -1;
    ASSERT_TRUE(OpenPseudoTerminal(master, slave));
    termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw); // no "\n" to "\r\n" on the way
    tcsetattr(slave, TCSANOW, &raw);
    std::FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);

    std::string screen;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[4096];
        while (true) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                screen.append(buffer, static_cast<std::size_t>(n));
            } else if (done) {
                break;
            }
        }
    });
    testsupport::CFakeStdin in("demo123\n");
    CliEnvironment env;
    env.out = terminal;
    env.err = terminal;
    env.siteUrl = m_site.BaseUrl();
    env.requestPause = std::chrono::milliseconds(100);
    char logs[] = "/tmp/orlapen-cli-tty-logs-XXXXXX";
    ASSERT_NE(mkdtemp(logs), nullptr);
    env.runLogDir = logs; // never the user's own run logs, nor the user's run locks
    env.runLockDir = std::string(logs) + "/runs";
    std::string prog = "orlapen-cli", account = "demo";
    char* argv[] = {prog.data(), account.data()};
    const int status = CliMain(2, argv, env);
    std::fflush(terminal);
    done = true;
    reader.join();
    std::fclose(terminal);
    close(master);

    std::filesystem::remove_all(logs);
    EXPECT_EQ(status, kCliDone);
    EXPECT_NE(screen.find(platform::Cp936ToUtf8("课程 1/3 · 0% · 已用 00:00:")), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\x1b[K"), std::string::npos);
    // The status line was taken away before each log line.
    EXPECT_NE(screen.find("\r\x1b[K" + platform::Cp936ToUtf8("[")), std::string::npos);
    // The last line is the run's own; what follows it, a status line, was erased.
    const std::size_t lastBreak = screen.rfind('\n');
    ASSERT_NE(lastBreak, std::string::npos);
    EXPECT_TRUE(EndsWith(screen.substr(0, lastBreak + 1),
                         platform::Cp936ToUtf8("学习结束：共 3 门课程，已完成 3 门，未完成 0 门\n")));
    const std::string after = screen.substr(lastBreak + 1);
    EXPECT_TRUE(after.empty() || EndsWith(after, "\r\x1b[K")) << "a status line was left behind";
}

// On a real terminal the password is read with echo off, and the terminal is given back as it
// was: nothing typed shows on the screen.
TEST(PasswordPrompt, ReadsFromATerminalWithEchoOff) {
    int master = -1, slave = -1;
    ASSERT_TRUE(OpenPseudoTerminal(master, slave));
    const int savedStdin = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    clearerr(stdin);

    std::atomic<bool> echoWasOff{false};
    std::thread typist([&] {
        // Types only once the prompt has turned echo off (bounded wait).
        for (int i = 0; i < 500; ++i) {
            termios now {};
            if (tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0) {
                echoWasOff = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const char typed[] = "s3cret\n";
        EXPECT_EQ(write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    });
    const std::optional<std::string> password = ReadPassword("pw: ");
    typist.join();

    termios after {};
    tcgetattr(slave, &after);
    std::string screen;
    char buffer[256];
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 200) == 1;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    clearerr(stdin);
    close(slave);
    close(master);

    EXPECT_TRUE(echoWasOff.load());
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(*password, "s3cret");
    EXPECT_EQ(screen.find("s3cret"), std::string::npos) << "the password was echoed: " << screen;
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back on afterwards";
}

// Ctrl-C while the program waits at the password prompt: the prompt ends at once, nothing is
// asked of the site, the terminal gets its echo back and the status names the signal.
TEST_F(Cli, AStopAtThePasswordPromptEndsItBeforeAnySignIn) {
    int master = -1, slave = -1;
    ASSERT_TRUE(OpenPseudoTerminal(master, slave));
    const int savedStdin = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    clearerr(stdin);

    std::atomic<bool> done{false};
    std::atomic<bool> promptSeen{false};
    std::atomic<bool> promptOutlivedTheStop{false};
    std::thread user([&] {
        // Once the prompt has turned echo off, Ctrl-C, again until the program has noticed (the
        // signal goes to the process, as the terminal sends it); a line end after 30 s at most.
        for (int i = 0; i < 3000 && !done; ++i) {
            termios now {};
            if (!promptSeen && tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0)
                promptSeen = true;
            if (promptSeen)
                kill(getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done) {
            promptOutlivedTheStop = true;
            EXPECT_EQ(write(master, "\n", 1), 1);
        }
    });
    CliEnvironment env = testsupport::SiteEnvironment(m_site.BaseUrl());
    env.out = env.err = std::tmpfile();
    std::string prog = "orlapen-cli", noKeyring = "--no-keyring", account = "demo";
    char* argv[] = {prog.data(), noKeyring.data(), account.data()};
    const int status = CliMain(3, argv, env);
    done = true;
    user.join();

    termios after {};
    tcgetattr(slave, &after);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    clearerr(stdin);
    std::fclose(env.out);
    close(slave);
    close(master);

    EXPECT_TRUE(promptSeen.load());
    EXPECT_FALSE(promptOutlivedTheStop.load()) << "the prompt went on waiting after Ctrl-C";
    EXPECT_EQ(status, kCliInterrupted);
    EXPECT_EQ(m_site.RequestCount(), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back on afterwards";
}

} // namespace
