// Threads: the main thread owns the console window and prints the log; one worker runs the task;
// a stop request from outside (platform/StopRequests.h) is only recorded, and the main thread
// turns it into the task's stop.
#include "cli/CliMain.h"
#include "cli/SystemHelp.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "cli/ConsoleWindow.h"
#include "cli/PasswordPrompt.h"
#include "engine/Release.h"
#include "engine/RunLog.h"
#include "engine/SiteSettings.h"
#include "engine/StudyTask.h"
#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "platform/StopRequests.h"
#include "platform/Terminal.h"
#include "platform/UserDirs.h"
#include "platform/WipeText.h"
#include "web/TextRoutines.h"

namespace {

// The stop request that came (the signal number it is or stands for), 0 while none.
int Interrupted() { return platform::StopRequest(); }

// An account's status when it had no run: --no-prompt, and no stored password. Exits as a failed
// sign-in.
constexpr int kNoStoredPassword = -1;

// Literals are code page 936 in the binary; the terminal speaks UTF-8.
void Say(std::FILE* out, const std::string& cp936) {
    platform::WriteText(out, platform::Cp936ToUtf8(cp936) + "\n");
}

void PrintUsage(std::FILE* out) {
    const SystemHelp& system = ThisSystemHelp();
    std::fprintf(out,
                 "Usage: orlapen-cli ACCOUNT...\n"
                 "       orlapen-cli [--remember | --no-keyring] [--no-prompt] ACCOUNT...\n"
                 "       orlapen-cli --forget ACCOUNT...\n"
                 "Signs each ACCOUNT in to the training site in turn and studies every course it\n"
                 "still has to take.\n"
                 "A password stored in %s (see --remember) is used; the others\n"
                 "are read from the terminal without echo, one prompt per account, or one per line\n"
                 "from standard input when that is not a terminal; they are all read before the\n"
                 "first run starts.\n"
                 "Every run is also recorded in the log of its day, YYYY-MM-DD.log, in\n"
                 "  %s\n"
                 "(logs older than 30 days are deleted).\n"
                 "Exit status: the worst of the accounts': 0 every course reached 100 %%,\n"
                 "1 sign-in failed (or --no-prompt and no stored password), 2 usage error,\n"
                 "3 signed in but a course did not finish,\n"
                 "4 --forget could not reach %s,\n"
                 "%s\n"
                 "(the current account's run ends and the rest are skipped).\n"
                 "  --remember    ask for every password and store it once that account has\n"
                 "                signed in\n"
                 "  --forget      delete the accounts' stored passwords; studies nothing\n"
                 "  --no-keyring  neither use nor store passwords\n"
                 "  --no-prompt   never wait for a password: an account without a stored one fails\n"
                 "  --help        show this text\n"
                 "  --version     show the release tag\n",
                 system.passwordStore, system.runLogs, system.passwordStore, system.stops);
}

struct CliOptions {
    bool remember = false;
    bool forget = false;
    bool noKeyring = false;
    bool noPrompt = false;
    std::vector<std::string> accounts; // code page 936, trimmed
};

// False after a usage error has been reported on `err`.
bool ParseArguments(int argc, char** argv, CliOptions& options, std::FILE* err) {
    const struct {
        const char* name;
        bool CliOptions::*flag;
    } flags[] = {{"--remember", &CliOptions::remember},
                 {"--forget", &CliOptions::forget},
                 {"--no-keyring", &CliOptions::noKeyring},
                 {"--no-prompt", &CliOptions::noPrompt}};
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            const auto known = std::find_if(std::begin(flags), std::end(flags),
                                            [&](const auto& f) { return std::strcmp(argv[i], f.name) == 0; });
            if (known == std::end(flags)) {
                PrintUsage(err);
                return false;
            }
            options.*(known->flag) = true;
            continue;
        }
        options.accounts.emplace_back(TrimWhiteSpace(platform::Utf8ToCp936(argv[i])));
        if (options.accounts.back().empty()) {
            Say(err, "请填写账号");
            return false;
        }
    }
    if (options.accounts.empty()) {
        PrintUsage(err);
        return false;
    }
    // Pairs that contradict each other; --forget --no-prompt is fine, as --forget never asks.
    const struct {
        bool CliOptions::*first;
        bool CliOptions::*second;
        const char* text;
    } conflicts[] = {
        {&CliOptions::remember, &CliOptions::forget, "--remember 与 --forget 不能同时使用"},
        {&CliOptions::remember, &CliOptions::noKeyring, "--remember 与 --no-keyring 不能同时使用"},
        {&CliOptions::remember, &CliOptions::noPrompt, "--remember 与 --no-prompt 不能同时使用"},
        {&CliOptions::forget, &CliOptions::noKeyring, "--forget 与 --no-keyring 不能同时使用"},
    };
    for (const auto& c : conflicts) {
        if (options.*(c.first) && options.*(c.second)) {
            Say(err, c.text);
            return false;
        }
    }
    return true;
}

// --forget: one line per account; the first keyring that does not answer is not asked again.
int ForgetPasswords(const std::string& site, const std::vector<std::string>& accounts, const CliEnvironment& env) {
    std::string down; // why the keyring is unavailable, once it was
    for (const std::string& account : accounts) {
        if (down.empty()) {
            const platform::KeyringReply reply = platform::ForgetPassword(site, account);
            if (reply.status == platform::KeyringStatus::Done) {
                Say(env.out, "账号 " + account + "：已删除保存的密码");
                continue;
            }
            down = reply.reason;
        }
        Say(env.err, "账号 " + account + "：未能删除保存的密码（" + down + "）");
    }
    return down.empty() ? kCliDone : kCliKeyringUnavailable;
}

// One account: who, the password, and what the keyring has to do with it.
struct AccountPlan {
    std::string account;
    std::string password;
    bool fromKeyring = false;     // the password is the stored one
    bool withoutPassword = false; // --no-prompt and none stored: no run
};

// One account's run, start to end, on a worker thread while this thread prints its lines.
// `afterSignIn` (may be empty) runs on this thread once the run has signed in, while it goes on.
int StudyAccount(const AccountPlan& plan, const CliEnvironment& env, CRunLog& runLog, bool statusLine,
                 const std::function<void(CStudyTask&)>& afterSignIn) {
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
    task.m_strAccount = plan.account;
    task.m_strPassword = plan.password;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        StudyThreadProc(&task);
        finished = true;
        window.Wake();
    });

    bool stopAsked = false;
    bool signInSeen = false;
    // Checked while the run goes, and once more after it: a run may sign in and end between two
    // looks.
    const auto noticeSignIn = [&] {
        if (signInSeen || !task.LastRunSignedIn())
            return;
        signInSeen = true;
        if (afterSignIn)
            afterSignIn(task);
    };
    while (!finished) {
        window.WaitAndDrain(std::chrono::milliseconds(100));
        if (Interrupted() && !stopAsked) {
            task.RequestStop();
            stopAsked = true;
        }
        noticeSignIn();
    }
    worker.join();
    noticeSignIn();
    if (plan.fromKeyring && !task.LastRunSignedIn() && !stopAsked)
        task.AddLog("登录未成功，所用密码是密钥环中保存的；密码如已更改，请用 orlapen-cli --remember " + plan.account +
                    " 重新保存");
    window.Finish();
    platform::SetMainWindow(nullptr);
    platform::WipeText(task.m_strPassword);

    // The task, and with it the cookie file, goes before the caller moves on.
    if (stopAsked)
        return 128 + Interrupted();
    if (!task.LastRunSignedIn())
        return kCliSignInFailed;
    return task.LastRunComplete() ? kCliDone : kCliUnfinished;
}

// Stored passwords for the accounts that have one, unless the keyring is not to be used. The first
// lookup that finds no keyring ends the lookups (each may take up to KEYRING_TIMEOUT) and is
// returned; otherwise a reply with no trouble.
platform::KeyringReply LookUpStoredPasswords(const std::string& site, std::vector<AccountPlan>& plans) {
    for (AccountPlan& plan : plans) {
        platform::KeyringReply reply = platform::LookupPassword(site, plan.account);
        if (reply.status == platform::KeyringStatus::Unavailable)
            return reply;
        if (reply.status == platform::KeyringStatus::Done) {
            plan.password = std::move(reply.password);
            plan.fromKeyring = true;
        }
        if (Interrupted())
            break;
    }
    return {};
}

const char* OutcomeText(int status) {
    switch (status) {
    case kCliDone:
        return "全部课程已完成";
    case kCliSignInFailed:
        return "登录失败";
    case kCliUnfinished:
        return "有课程未完成";
    case kNoStoredPassword:
        return "没有保存的密码，未登录";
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
    CliOptions options;
    if (!ParseArguments(argc, argv, options, env.err))
        return kCliUsage;
    // Items are kept per site: the address the runs go to.
    const std::string site = env.siteUrl.empty() ? std::string(TRAINING_SITE_URL) : env.siteUrl;
    if (options.forget)
        return ForgetPasswords(site, options.accounts, env);

    platform::ClearStopRequest();
    platform::WatchStopRequests(); // a stop while a password is read ends the read
    platform::WatchSessionEnd();
    std::vector<AccountPlan> plans;
    for (const std::string& account : options.accounts)
        plans.push_back({account, {}, false, false});

    // --remember asks for every password (a stored one may be the wrong one it is to replace), so
    // the keyring is only asked whether it answers, before anybody types a password for nothing.
    bool remember = options.remember;
    std::string keyringDown; // why the keyring did not answer, once it did not
    if (remember) {
        platform::KeyringReply probe = platform::LookupPassword(site, plans.front().account);
        platform::WipeText(probe.password);
        if (probe.status == platform::KeyringStatus::Unavailable) {
            Say(env.err, "密钥环不可用（" + probe.reason + "），密码不会被保存");
            remember = false;
        }
    } else if (!options.noKeyring) {
        const platform::KeyringReply down = LookUpStoredPasswords(site, plans);
        keyringDown = down.reason;
        // A machine without a session bus has no desktop keyring: a user there never stored a
        // password, and a line on every run would only be noise. A keyring that exists but does
        // not serve is news.
        if (!keyringDown.empty() && !options.noPrompt &&
            down.trouble != platform::KeyringTrouble::NoSessionBus)
            Say(env.err, "密钥环不可用（" + keyringDown + "），未使用保存的密码");
    }
    if (const int stop = Interrupted())
        return 128 + stop;

    // Every password first, so that a run of several accounts needs nobody once it has begun.
    for (AccountPlan& plan : plans) {
        if (plan.fromKeyring)
            continue;
        if (options.noPrompt) {
            plan.withoutPassword = true;
            if (!keyringDown.empty())
                Say(env.err, "账号 " + plan.account + "：密钥环不可用（" + keyringDown + "），无法取得保存的密码，未登录");
            else
                Say(env.err, "账号 " + plan.account + "：没有保存的密码，未登录；请先运行 orlapen-cli --remember " +
                                 plan.account + " 保存密码");
            continue;
        }
        const std::string prompt = plans.size() == 1 ? "密码：" : "密码（" + plan.account + "）：";
        auto typed = ReadPassword(platform::Cp936ToUtf8(prompt));
        if (const int stop = Interrupted())
            return 128 + stop;
        if (typed) {
            std::string converted = platform::Utf8ToCp936(*typed);
            plan.password = TrimWhiteSpace(converted);
            platform::WipeText(converted);
            platform::WipeText(*typed);
        }
        if (plan.password.empty()) {
            Say(env.err, plans.size() == 1 ? "请填写密码" : "请填写密码：" + plan.account);
            return kCliUsage;
        }
    }

    CRunLog runLog(env.runLogDir.empty() ? platform::StateDir() + "/logs" : env.runLogDir);
    runLog.DeleteOldLogs(std::time(nullptr));
    const bool statusLine = platform::CanRedrawLine(env.out);

    std::vector<int> statuses;
    for (std::size_t i = 0; i < plans.size() && !Interrupted(); ++i) {
        AccountPlan& plan = plans[i];
        if (plan.withoutPassword) {
            statuses.push_back(kNoStoredPassword);
            continue;
        }
        // The password is stored only once the site has taken it.
        std::function<void(CStudyTask&)> store;
        if (remember) {
            store = [&](CStudyTask& task) {
                const platform::KeyringReply reply = platform::StorePassword(site, plan.account, plan.password);
                if (reply.status == platform::KeyringStatus::Done) {
                    task.AddLog("密码已保存到密钥环");
                } else {
                    task.AddLog("密码未能保存到密钥环（" + reply.reason + "）");
                    remember = false; // one line a run, and no more waiting on it
                }
            };
        }
        statuses.push_back(StudyAccount(plan, env, runLog, statusLine, store));
    }
    for (AccountPlan& plan : plans)
        platform::WipeText(plan.password);

    if (plans.size() > 1) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            Say(env.out, "账号 " + plans[i].account + "：" + (i < statuses.size() ? OutcomeText(statuses[i]) : "未开始"));
    }
    // A stop skips the rest; otherwise the worst status of all (1 < 3 < the signals).
    if (const int stop = Interrupted())
        return 128 + stop;
    int worst = kCliDone;
    for (int status : statuses)
        worst = std::max(worst, status == kNoStoredPassword ? int(kCliSignInFailed) : status);
    return worst;
}
