// The desktop program as a whole process, on the display in DISPLAY: with no newer release (this
// build's vendor address serves no manifest) the start-up takes the normal road, handles the
// handed-over argument, opens the main dialog, and ends with status 0 when the dialog is closed.
//
// Each case runs a copy of the program in a sandbox directory, so that the program path and its
// ".old" companion are the sandbox's files.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
            return -1;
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
                return -1;
            }
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the main dialog did not appear";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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

} // namespace
