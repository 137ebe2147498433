#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace testsupport {

namespace {

std::string ReadAndRemove(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Where in-process runs keep their run logs: a directory of the test program's own, never the
// user's state directory; removed (when emptied) at exit.
class CScratchLogs {
public:
    CScratchLogs() {
        char pattern[] = "/tmp/orlapen-cli-logs-XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~CScratchLogs() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

CFakeStdin::CFakeStdin(const std::string& text) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    m_saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    clearerr(stdin);
}

CFakeStdin::~CFakeStdin() {
    dup2(m_saved, STDIN_FILENO);
    close(m_saved);
    clearerr(stdin);
}

CliEnvironment SiteEnvironment(const std::string& siteUrl) {
    CliEnvironment env;
    env.siteUrl = siteUrl;
    env.requestPause = std::chrono::milliseconds(1);
    return env;
}

CliResult RunCli(std::vector<std::string> args, const std::string& input, CliEnvironment env) {
    CFakeStdin in(input);
    return RunCliOnCurrentStdin(std::move(args), std::move(env));
}

CliResult RunCliOnCurrentStdin(std::vector<std::string> args, CliEnvironment env) {
    // The test program's own run logs and run locks: test programs side by side study the same
    // demo account, and none may find another's run (or the user's) holding it.
    static const CScratchLogs scratch;
    if (env.runLogDir.empty())
        env.runLogDir = scratch.Path() + "/logs";
    if (env.runLockDir.empty())
        env.runLockDir = scratch.Path() + "/runs";
    if (env.stateDir.empty())
        env.stateDir = scratch.Path();
    env.out = std::tmpfile();
    env.err = std::tmpfile();
    args.insert(args.begin(), "orlapen-cli");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    CliResult result;
    result.status = CliMain(static_cast<int>(argv.size()), argv.data(), env);
    result.out = ReadAndRemove(env.out);
    result.err = ReadAndRemove(env.err);
    return result;
}

} // namespace testsupport
