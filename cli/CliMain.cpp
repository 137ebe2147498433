// Threads: the main thread owns the console window and prints the log; one worker runs the task;
// a signal handler only sets a flag, which the main thread turns into a stop request.
#include "cli/CliMain.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/ConsoleWindow.h"
#include "cli/PasswordPrompt.h"
#include "engine/Release.h"
#include "engine/RunLog.h"
#include "engine/StudyTask.h"
#include "platform/CodePage.h"
#include "platform/UserDirs.h"
#include "web/TextRoutines.h"

namespace {

// The stop signal that came, 0 while none. Lock-free, so the handler may set it on whichever
// thread the signal lands and the main thread reads it without a race.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal) { g_interrupted = signal; }

// Literals are code page 936 in the binary; the terminal speaks UTF-8.
void Say(std::FILE* out, const std::string& cp936) {
    std::fprintf(out, "%s\n", platform::Cp936ToUtf8(cp936).c_str());
}

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: orlapen-cli ACCOUNT...\n"
                 "Signs each ACCOUNT in to the training site in turn and studies every course it\n"
                 "still has to take.\n"
                 "Passwords are read from the terminal without echo, one prompt per account, or one\n"
                 "per line from standard input when that is not a terminal; they are all read\n"
                 "before the first run starts.\n"
                 "Every run is also recorded in %s/YYYY-MM-DD.log\n"
                 "(logs older than 30 days are deleted).\n"
                 "Exit status: the worst of the accounts': 0 every course reached 100 %%,\n"
                 "1 sign-in failed, 2 usage error, 3 signed in but a course did not finish,\n"
                 "130/143/129 stopped by SIGINT/SIGTERM/SIGHUP (the current account's run ends and\n"
                 "the rest are skipped).\n"
                 "  --help     show this text\n"
                 "  --version  show the release tag\n",
                 "$XDG_STATE_HOME/orlapen/logs (default ~/.local/state/orlapen/logs)");
}

// No SA_RESTART: a signal while the password is read ends the read.
void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// One account's run, start to end, on a worker thread while this thread prints its lines.
int StudyAccount(const std::string& account, const std::string& password, const CliEnvironment& env,
                 CRunLog& runLog, bool statusLine) {
    CStudyTask task;
    if (!env.siteUrl.empty())
        task.m_strSiteUrl = env.siteUrl;
    if (env.requestPause.count() > 0)
        task.SetRequestPauseForTesting(env.requestPause);
    if (env.retryWait.count() > 0)
        task.SetRetryWaitForTesting(env.retryWait);
    if (env.requestTimeoutSeconds > 0)
        task.m_http.SetTimeoutForTesting(env.requestTimeoutSeconds);
    task.SetRunLog(&runLog);
    CConsoleWindow window(task, env.out, statusLine);
    platform::SetMainWindow(&window);

    task.m_bRunning = 1;
    task.m_strAccount = account;
    task.m_strPassword = password;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        StudyThreadProc(&task);
        finished = true;
        window.Wake();
    });

    bool stopAsked = false;
    while (!finished) {
        window.WaitAndDrain(std::chrono::milliseconds(100));
        if (g_interrupted && !stopAsked) {
            task.RequestStop();
            stopAsked = true;
        }
    }
    worker.join();
    window.Finish();
    platform::SetMainWindow(nullptr);

    // The task, and with it the cookie file, goes before the caller moves on.
    if (stopAsked)
        return 128 + g_interrupted;
    if (!task.LastRunSignedIn())
        return kCliSignInFailed;
    return task.LastRunComplete() ? kCliDone : kCliUnfinished;
}

const char* OutcomeText(int status) {
    switch (status) {
    case kCliDone:
        return "全部课程已完成";
    case kCliSignInFailed:
        return "登录失败";
    case kCliUnfinished:
        return "有课程未完成";
    default:
        return "已停止";
    }
}

} // namespace

int CliMain(int argc, char** argv, const CliEnvironment& env) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(env.out);
        return kCliDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(env.out, "orlapen-cli %s\n", RELEASE_TAG);
        return kCliDone;
    }
    std::vector<std::string> accounts;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            PrintUsage(env.err);
            return kCliUsage;
        }
        accounts.emplace_back(TrimWhiteSpace(platform::Utf8ToCp936(argv[i])));
        if (accounts.back().empty()) {
            Say(env.err, "请填写账号");
            return kCliUsage;
        }
    }
    if (accounts.empty()) {
        PrintUsage(env.err);
        return kCliUsage;
    }

    g_interrupted = 0;
    InstallInterruptHandler();
    // Every password first, so that a run of several accounts needs nobody once it has begun.
    std::vector<std::string> passwords;
    for (const std::string& account : accounts) {
        const std::string prompt = accounts.size() == 1 ? "密码：" : "密码（" + account + "）：";
        const auto typed = ReadPassword(platform::Cp936ToUtf8(prompt));
        if (g_interrupted)
            return 128 + g_interrupted;
        passwords.push_back(typed ? std::string(TrimWhiteSpace(platform::Utf8ToCp936(*typed))) : std::string());
        if (passwords.back().empty()) {
            Say(env.err, accounts.size() == 1 ? "请填写密码" : "请填写密码：" + account);
            return kCliUsage;
        }
    }

    CRunLog runLog(env.runLogDir.empty() ? platform::StateDir() + "/logs" : env.runLogDir);
    runLog.DeleteOldLogs(std::time(nullptr));
    const bool statusLine = isatty(fileno(env.out)) == 1;

    std::vector<int> statuses;
    for (std::size_t i = 0; i < accounts.size() && !g_interrupted; ++i)
        statuses.push_back(StudyAccount(accounts[i], passwords[i], env, runLog, statusLine));

    if (accounts.size() > 1) {
        for (std::size_t i = 0; i < accounts.size(); ++i)
            Say(env.out, "账号 " + accounts[i] + "：" + (i < statuses.size() ? OutcomeText(statuses[i]) : "未开始"));
    }
    // A stop skips the rest; otherwise the worst status of all (1 < 3 < the signals).
    if (g_interrupted)
        return 128 + g_interrupted;
    return *std::max_element(statuses.begin(), statuses.end());
}
