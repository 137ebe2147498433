// The desktop program as a whole process, on the display in DISPLAY: with no newer release (this
// build's vendor address serves no manifest) the start-up takes the normal road, handles the
// handed-over argument, opens the main dialog, and ends with status 0 when the dialog is closed.
//
// Each case runs a copy of the program in a sandbox directory, so that the program path and its
// ".old" companion are the sandbox's files; its configuration and state directories (remembered
// account, run logs) are the sandbox's as well.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/gui/X11Windows.h"

extern char** environ;
// SanitizerSuppressions.cpp: what the desktop libraries make sanitizers report, handed on to the
// program under test.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions();

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class KeswinAppTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.IsOpen()) << "no X display: run under xvfb-run -a";
        char pattern[] = "/tmp/orlapen-app-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_program = m_dir / "orlapen";
        fs::copy_file(ORLAPEN_PROGRAM, m_program);

        // The program's environment: ours, with the desktop libraries' reports suppressed in case
        // this is a sanitizer build (they would turn its exit status into a failure).
        const struct {
            const char* variable;
            const char* suppressions;
        } sanitizers[] = {{"LSAN_OPTIONS", __lsan_default_suppressions()},
                          {"TSAN_OPTIONS", __tsan_default_suppressions()}};
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("LSAN_OPTIONS=", 0) != 0 && text.rfind("TSAN_OPTIONS=", 0) != 0)
                m_environment.push_back(text);
        }
        m_stateDir = m_dir / "state";
        m_environment.push_back("XDG_CONFIG_HOME=" + (m_dir / "config").string());
        m_environment.push_back("XDG_STATE_HOME=" + m_stateDir.string());
        for (const auto& sanitizer : sanitizers) {
            const fs::path file = m_dir / (std::string(sanitizer.variable) + ".supp");
            std::ofstream(file) << sanitizer.suppressions;
            m_environment.push_back(std::string(sanitizer.variable) + "=suppressions=" + file.string());
        }
    }

    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void Touch(const fs::path& path) { std::ofstream(path) << "keep me"; }

    // Starts the program copy, waits for its main dialog, closes it with the window manager's close
    // request (or, with `signal`, sends it that signal) and returns the exit status (-1 when the
    // dialog never appeared or the process did not end).
    int RunAndClose(const std::vector<std::string>& arguments, int signal = 0) {
        const unsigned long window = StartAndWaitForDialog(arguments);
        return window == 0 ? -1 : CloseAndWait(window, signal);
    }

    // Starts the program copy and returns its main dialog's window once it shows (0: it did not).
    unsigned long StartAndWaitForDialog(const std::vector<std::string>& arguments) {
        std::vector<std::string> args{m_program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : m_environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = 0;
            ADD_FAILURE() << "cannot start " << argv[0];
            return 0;
        }

        // The update check may wait for its client's time limit (30 s) before the dialog opens.
        unsigned long window = 0;
        for (auto deadline = Clock::now() + std::chrono::seconds(45);;) {
            window = m_display.FindTopLevel(m_pid, "Orlapen");
            if (window != 0)
                break;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                ADD_FAILURE() << "the program ended without showing the main dialog";
                return 0;
            }
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the main dialog did not appear";
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return window;
    }

    // Closes the dialog with the window manager's close request (or, with `signal`, sends the
    // program that signal) and returns the exit status (-1 when the process did not end).
    int CloseAndWait(unsigned long window, int signal = 0) {
        if (signal != 0)
            kill(m_pid, signal);
        else
            m_display.SendCloseRequest(window);

        for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the program did not end after its dialog was closed or it was signalled";
        return -1;
    }

    guitest::CX11Display m_display;
    fs::path m_dir;
    fs::path m_stateDir;
    fs::path m_program;
    std::vector<std::string> m_environment;
    pid_t m_pid = 0;
};

TEST_F(KeswinAppTest, NormalRoadDeletesOnlyTheExactHandedOverFile) {
    const fs::path old = m_program.string() + ".old";
    const fs::path upperOld = m_program.string() + ".OLD";
    const fs::path document = m_dir / "notes.txt";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        bool oldDeleted;
    } cases[] = {
        {"no argument", {}, false},
        {"another file", {document.string()}, false},
        {"the program path + .OLD", {upperOld.string()}, false},
        {"the program path + .old", {old.string()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Touch(old);
        Touch(upperOld);
        Touch(document);

        EXPECT_EQ(RunAndClose(c.arguments), 0);

        EXPECT_EQ(fs::exists(old), !c.oldDeleted);
        EXPECT_TRUE(fs::exists(upperOld));
        EXPECT_TRUE(fs::exists(document));
        EXPECT_TRUE(fs::exists(m_program));
    }
}

// What a desktop logout or kill sends: the program closes its dialog and ends with the status a
// shell expects of a program that the signal stopped.
TEST_F(KeswinAppTest, StopSignalsEndTheProgramCleanly) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(RunAndClose({}, signal), 128 + signal);
        EXPECT_TRUE(fs::exists(m_program));
    }
}

// The user types into the program's window through the display: the input focus goes to it as a
// click would give it, then the keys follow.
int Xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments).c_str());
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every run goes to the day's file under XDG_STATE_HOME (the password never does), and day files
// older than 30 days are deleted when the program starts; other files stay. This build's training
// site cannot be reached: the run is closed once it has begun.
TEST_F(KeswinAppTest, RunsGoToTheRunLogsAndOldLogsAreDeletedAtStart) {
    const fs::path logs = m_stateDir / "orlapen" / "logs";
    fs::create_directories(logs);
    fs::permissions(m_stateDir / "orlapen", fs::perms::owner_all);
    fs::permissions(logs, fs::perms::owner_all);
    const fs::path old = logs / "2000-01-01.log";
    const fs::path other = logs / "notes.txt";
    Touch(old);
    Touch(other);

    const unsigned long window = StartAndWaitForDialog({});
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(other));

    const std::string id = std::to_string(window);
    ASSERT_EQ(Xdotool("windowfocus --sync " + id), 0);
    ASSERT_EQ(Xdotool("type --delay 20 110101199003077777"), 0);
    ASSERT_EQ(Xdotool("key Tab"), 0);
    ASSERT_EQ(Xdotool("type --delay 20 pw-Secret-9"), 0);
    ASSERT_EQ(Xdotool("key Return"), 0);

    // The day file appears with the run's heading (date, time and account).
    fs::path day;
    std::string text;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
        for (const auto& entry : fs::directory_iterator(logs)) {
            if (entry.path().extension() == ".log")
                day = entry.path();
        }
        if (!day.empty())
            text = ReadAll(day);
        if (text.find("110101199003077777 ===") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(CloseAndWait(window), 0);

    ASSERT_FALSE(day.empty()) << "no run log was written";
    text = ReadAll(day);
    EXPECT_EQ(text.rfind("=== ", 0), 0u) << text;
    EXPECT_NE(text.find("110101199003077777 ===\n["), std::string::npos) << "no log line below the heading";
    EXPECT_EQ(text.find("pw-Secret-9"), std::string::npos) << "the password reached the log";
    EXPECT_EQ(fs::status(day).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
