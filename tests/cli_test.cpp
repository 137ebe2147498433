// The command-line program in-process: arguments, password input, exit statuses, Ctrl-C.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "cli/CliMain.h"
#include "platform/CodePage.h"
#include "tools/sitesim/SiteSim.h"

namespace {

// Standard input replaced by a pipe holding `text`, for the lifetime of the object.
class FakeStdin {
public:
    explicit FakeStdin(const std::string& text) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
        m_saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        clearerr(stdin);
    }
    ~FakeStdin() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
        clearerr(stdin);
    }

private:
    int m_saved = -1;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Start());
        char outName[] = "/tmp/orlapen-cli-out-XXXXXX";
        char errName[] = "/tmp/orlapen-cli-err-XXXXXX";
        close(mkstemp(outName));
        close(mkstemp(errName));
        m_outPath = outName;
        m_errPath = errName;
    }
    void TearDown() override {
        unlink(m_outPath.c_str());
        unlink(m_errPath.c_str());
    }

    int Run(std::vector<std::string> args, const std::string& input) {
        FakeStdin in(input);
        std::FILE* out = std::fopen(m_outPath.c_str(), "w");
        std::FILE* err = std::fopen(m_errPath.c_str(), "w");
        CliEnvironment env{out, err, m_site.BaseUrl(), std::chrono::milliseconds(1)};
        args.insert(args.begin(), "orlapen-cli");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        const int status = CliMain(static_cast<int>(argv.size()), argv.data(), env);
        std::fclose(out);
        std::fclose(err);
        return status;
    }
    std::string Out() const { return ReadFile(m_outPath); }
    std::string Err() const { return ReadFile(m_errPath); }

    sitesim::SiteSimulator m_site;
    std::string m_outPath, m_errPath;
};

TEST_F(Cli, UsageErrorsAndInformation) {
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string outHas;
        std::string errHas; // UTF-8
    } cases[] = {
        {{"--help"}, "", kCliDone, "Usage: orlapen-cli ACCOUNT", ""},
        {{"--version"}, "", kCliDone, "v20170506", ""},
        {{}, "", kCliUsage, "", "Usage:"},
        {{"a", "b"}, "", kCliUsage, "", "Usage:"},
        {{"--password=x"}, "", kCliUsage, "", "Usage:"},
        {{" \t "}, "pw\n", kCliUsage, "", platform::Cp936ToUtf8("请填写账号")},
        {{"demo"}, "  \n", kCliUsage, "", platform::Cp936ToUtf8("请填写密码")},
        {{"demo"}, "", kCliUsage, "", platform::Cp936ToUtf8("请填写密码")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
        EXPECT_EQ(Run(c.args, c.input), c.status);
        EXPECT_NE(Out().find(c.outHas), std::string::npos) << Out();
        EXPECT_NE(Err().find(c.errHas), std::string::npos) << Err();
    }
    EXPECT_EQ(m_site.RequestCount(), 0);
}

TEST_F(Cli, DemoRunPrintsUtf8LinesAndSucceeds) {
    EXPECT_EQ(Run({"demo"}, "demo123\r\n"), kCliDone);
    const std::string out = Out();
    EXPECT_NE(out.find(platform::Cp936ToUtf8("登录成功，姓名：张晓明\n")), std::string::npos) << out;
    const std::string last = platform::Cp936ToUtf8("--------- 当前进度：100%\n");
    EXPECT_EQ(out.compare(out.size() - last.size(), last.size(), last), 0) << out;
}

TEST_F(Cli, WrongPasswordExitsWithOne) {
    EXPECT_EQ(Run({"demo"}, "nope\n"), kCliSignInFailed);
    EXPECT_NE(Out().find(platform::Cp936ToUtf8("请修改账号或密码后再试")), std::string::npos);
}

TEST_F(Cli, InterruptStopsTheRunAndExitsWith130) {
    auto interrupter = std::async(std::launch::async, [this] {
        const std::string signedIn = platform::Cp936ToUtf8("登录成功");
        for (int i = 0; i < 500 && Out().find(signedIn) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::raise(SIGINT);
    });
    // The real pause keeps the run going long enough to be interrupted.
    FakeStdin in("demo123\n");
    std::FILE* out = std::fopen(m_outPath.c_str(), "w");
    CliEnvironment env{out, stderr, m_site.BaseUrl(), std::chrono::milliseconds(0)};
    std::string prog = "orlapen-cli", account = "demo";
    char* argv[] = {prog.data(), account.data()};
    const int status = CliMain(2, argv, env);
    std::fclose(out);
    interrupter.wait();

    EXPECT_EQ(status, kCliInterrupted);
    const std::string text = Out();
    const std::string stopped = platform::Cp936ToUtf8("学习已停止\n");
    ASSERT_GE(text.size(), stopped.size());
    EXPECT_EQ(text.compare(text.size() - stopped.size(), stopped.size(), stopped), 0) << text;
}

} // namespace
