// Threads: the main thread owns the console window and prints the log; one worker runs the task;
// a signal handler only sets a flag, which the main thread turns into a stop request.
#include "cli/CliMain.h"

#include <csignal>
#include <cstring>
#include <thread>

#include "cli/ConsoleWindow.h"
#include "cli/PasswordPrompt.h"
#include "engine/Release.h"
#include "engine/StudyTask.h"
#include "platform/CodePage.h"
#include "web/TextRoutines.h"

namespace {

// Lock-free, so the handler may set it on whichever thread the signal lands and the main thread
// reads it without a race.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int) { g_interrupted = 1; }

// Literals are code page 936 in the binary; the terminal speaks UTF-8.
void Say(std::FILE* out, const std::string& cp936) {
    std::fprintf(out, "%s\n", platform::Cp936ToUtf8(cp936).c_str());
}

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: orlapen-cli ACCOUNT\n"
                 "Signs ACCOUNT in to the training site and studies every course still to take.\n"
                 "The password is read from the terminal without echo, or from the first line of\n"
                 "standard input when that is not a terminal.\n"
                 "Exit status: 0 signed in and done, 1 sign-in failed, 2 usage error, 130 interrupted.\n"
                 "  --help     show this text\n"
                 "  --version  show the release tag\n");
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    if (argc != 2 || argv[1][0] == '-') {
        PrintUsage(env.err);
        return kCliUsage;
    }

    const std::string account(TrimWhiteSpace(platform::Utf8ToCp936(argv[1])));
    if (account.empty()) {
        Say(env.err, "请填写账号");
        return kCliUsage;
    }
    g_interrupted = 0;
    InstallInterruptHandler();
    const auto typed = ReadPassword(platform::Cp936ToUtf8("密码："));
    const std::string password = typed ? std::string(TrimWhiteSpace(platform::Utf8ToCp936(*typed))) : std::string();
    if (g_interrupted)
        return kCliInterrupted;
    if (password.empty()) {
        Say(env.err, "请填写密码");
        return kCliUsage;
    }

    CStudyTask task;
    if (!env.siteUrl.empty())
        task.m_strSiteUrl = env.siteUrl;
    if (env.requestPause.count() > 0)
        task.SetRequestPauseForTesting(env.requestPause);
    CConsoleWindow window(task, env.out);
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
    window.Drain();
    platform::SetMainWindow(nullptr);

    if (stopAsked)
        return kCliInterrupted;
    return task.LastRunSignedIn() ? kCliDone : kCliSignInFailed;
}
