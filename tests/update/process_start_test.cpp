// Starting other programs. The desktop's browser opened for the vendor's home page: OpenInBrowser
// starts the opener it names (xdg-open, found through PATH) with the address as its one argument,
// byte for byte and without a shell in between; PATH points at a scratch opener that records its
// arguments. The new program after a swap: StartProgram starts it with a clean signal state,
// whatever the starting program had blocked or ignored.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>

#include "tests/update/UpdateTestSupport.h"
#include "update/ProcessStart.h"

#ifndef SIGNAL_STATE_PROGRAM
#error "SIGNAL_STATE_PROGRAM must name the test's helper program"
#endif

namespace {

class OpenInBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_strSavedPath = path ? path : "";
        ASSERT_TRUE(std::filesystem::create_directory(m_sandbox.Path("bin")));
        ASSERT_TRUE(std::filesystem::create_directory(m_sandbox.Path("nothing")));
        // NUL after each argument, written whole before the file appears under its name.
        ASSERT_TRUE(WriteFileBytes(m_sandbox.Path("bin/xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + m_sandbox.Path("argv.part") +
                                       "' && /bin/mv '" + m_sandbox.Path("argv.part") + "' '" + Record() + "'\n",
                                   0755));
    }

    void TearDown() override {
        setenv("PATH", m_strSavedPath.c_str(), 1);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::string Record() const { return m_sandbox.Path("argv"); }

    // The opener's arguments, NUL after each, once it has run (empty when it did not within 10 s).
    std::string WaitForRecord() {
        for (int i = 0; i < 1000 && !Exists(Record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFileBytes(Record());
    }

    CSandbox m_sandbox;
    std::string m_strSavedPath;
};

TEST_F(OpenInBrowserTest, StartsTheOpenerWithTheAddressAsItsOneArgument) {
    const std::string marker = m_sandbox.Path("a-shell-ran-this");
    const std::string urls[] = {
        "http://127.0.0.1:8080/",
        "http://127.0.0.1/a b?x=1&y=2;$(/usr/bin/touch " + marker + ")`/usr/bin/touch " + marker + "`|*",
        "http://127.0.0.1/q?a='1'&b=\"2\"\\ <>#",
    };
    setenv("PATH", m_sandbox.Path("bin").c_str(), 1);
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        std::remove(Record().c_str());
        EXPECT_TRUE(OpenInBrowser(url));
        EXPECT_EQ(WaitForRecord(), url + std::string(1, '\0'));
    }
    EXPECT_FALSE(Exists(marker)) << "the address went through a shell";
}

TEST_F(OpenInBrowserTest, NoOpenerInPathIsReported) {
    setenv("PATH", m_sandbox.Path("nothing").c_str(), 1);
    EXPECT_FALSE(OpenInBrowser("http://127.0.0.1/"));
}

// The signal set of a "SigBlk:" or "SigIgn:" line of /proc/<pid>/status in `status`, as a bit
// mask (bit n-1 for signal n); nullopt when the line is missing.
std::optional<unsigned long long> SignalMask(const std::string& status, const std::string& field) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return std::nullopt;
}

// The signals that the C library keeps for itself: the real-time signals below SIGRTMIN (Linux's
// begin at 32). A program cannot block, ignore or catch them through the library. glibc 2.36's
// posix_spawn leaves them ignored in every program it starts, with or without attributes (tried),
// which concerns only the library of the new program: it installs its handlers when it uses them.
unsigned long long LibcSignals() {
    constexpr int kFirstRealTimeSignal = 32;
    unsigned long long mask = 0;
    for (int signal = kFirstRealTimeSignal; signal < SIGRTMIN; ++signal)
        mask |= 1ull << (signal - 1);
    return mask;
}

std::string SignalNames(unsigned long long mask) {
    std::string names;
    for (int signal = 1; signal <= 64; ++signal)
        if (mask & (1ull << (signal - 1)))
            names += std::string(names.empty() ? "" : ", ") + strsignal(signal);
    return names.empty() ? "none" : names;
}

// Puts the process's dispositions back as they were.
class SavedDispositions {
public:
    explicit SavedDispositions(std::vector<int> signals) : m_signals(std::move(signals)) {
        for (int signal : m_signals) {
            struct sigaction old {};
            sigaction(signal, nullptr, &old);
            m_saved.push_back(old);
        }
    }
    ~SavedDispositions() {
        for (std::size_t i = 0; i < m_signals.size(); ++i)
            sigaction(m_signals[i], &m_saved[i], nullptr);
    }

private:
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_saved;
};

void Caught(int) {}

// The new program begins with no signal blocked, none ignored and none caught (exec resets
// caught ones anyway), whatever the program that started it had: a GUI program's threads block
// signals so that one thread takes them, a shell starts a background job with SIGINT and SIGQUIT
// ignored, libcurl ignores SIGPIPE. Here the starting thread blocks them all and the process
// ignores or catches them before StartProgram, as the update road calls it.
TEST(StartProgramTest, TheNewProgramBeginsWithACleanSignalState) {
    CSandbox sandbox;
    const std::string record = sandbox.Path("signals");
    const std::vector<int> ignored = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1};
    const int caught = SIGUSR2;
    std::string starterStatus;
    bool bStarted = false;
    {
        std::vector<int> touched = ignored;
        touched.push_back(caught);
        SavedDispositions saved(touched);
        std::thread starter([&] {
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int signal : touched)
                sigaddset(&blocked, signal);
            sigaddset(&blocked, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            for (int signal : ignored)
                sigaction(signal, &ignore, nullptr);
            struct sigaction handler {};
            handler.sa_handler = Caught;
            sigaction(caught, &handler, nullptr);

            starterStatus = ReadFileBytes("/proc/thread-self/status");
            bStarted = StartProgram(SIGNAL_STATE_PROGRAM, record);
        });
        starter.join();
    }
    // The starting thread really had them blocked, and the process ignored them.
    const unsigned long long sigint = 1ull << (SIGINT - 1), sigpipe = 1ull << (SIGPIPE - 1);
    ASSERT_EQ(SignalMask(starterStatus, "SigBlk").value_or(0) & sigint, sigint) << starterStatus;
    ASSERT_EQ(SignalMask(starterStatus, "SigIgn").value_or(0) & sigpipe, sigpipe) << starterStatus;
    ASSERT_TRUE(bStarted);

    for (int i = 0; i < 1000 && !Exists(record); ++i) // at most 10 s
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string status = ReadFileBytes(record);
    for (int i = 0; i < 1000 && waitpid(-1, nullptr, WNOHANG) != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(status.empty()) << "the new program did not report";

    const std::optional<unsigned long long> blocked = SignalMask(status, "SigBlk");
    const std::optional<unsigned long long> ignoredThere = SignalMask(status, "SigIgn");
    ASSERT_TRUE(blocked && ignoredThere) << status;
    EXPECT_EQ(*blocked & ~LibcSignals(), 0u) << "blocked: " << SignalNames(*blocked & ~LibcSignals());
    EXPECT_EQ(*ignoredThere & ~LibcSignals(), 0u)
        << "ignored: " << SignalNames(*ignoredThere & ~LibcSignals());
}

} // namespace
