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
#include "cli/ScheduleCommands.h"
#include "engine/DailyRuns.h"
#include "engine/Release.h"
#include "engine/RunLog.h"
#include "engine/RunSummary.h"
#include "engine/SiteSettings.h"
#include "engine/StudyTask.h"
#include "platform/StudyTime.h"
#include "platform/CodePage.h"
#include "platform/DesktopNotice.h"
#include "platform/Keyring.h"
#include "platform/RunLock.h"
#include "platform/StopRequests.h"
#include "platform/StudySchedule.h"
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
                 "       orlapen-cli [--remember | --no-keyring] [--no-prompt | --unattended] ACCOUNT...\n"
                 "       orlapen-cli --forget ACCOUNT...\n"
                 "       orlapen-cli --schedule HH:MM ACCOUNT...\n"
                 "       orlapen-cli --unschedule ACCOUNT...\n"
                 "       orlapen-cli --schedules\n"
                 "Signs each ACCOUNT in to the training site in turn and studies every course it\n"
                 "still has to take.\n"
                 "A password stored in %s (see --remember) is used; the others\n"
                 "are read from the terminal without echo, one prompt per account, or one per line\n"
                 "from standard input when that is not a terminal; they are all read before the\n"
                 "first run starts.\n"
                 "Every run is also recorded in the log of its day, YYYY-MM-DD.log, in\n"
                 "  %s\n"
                 "(logs older than 30 days are deleted).\n"
                 "Daily runs (--schedule) are kept by %s;\n"
                 "each studies its account with --unattended and the stored password.\n"
                 "Exit status: the worst of the accounts': 0 every course reached 100 %%,\n"
                 "1 sign-in failed (or --no-prompt and no stored password), 2 usage error\n"
                 "(a bad time, or --unschedule of an account without a daily run),\n"
                 "3 signed in but a course did not finish,\n"
                 "4 --forget could not reach %s, or the scheduler could not be reached,\n"
                 "5 the account was already studying in another Orlapen program,\n"
                 "%s\n"
                 "(the current account's run ends and the rest are skipped).\n"
                 "  --remember    ask for every password and store it once that account has\n"
                 "                signed in\n"
                 "  --forget      delete the accounts' stored passwords; studies nothing\n"
                 "  --no-keyring  neither use nor store passwords\n"
                 "  --no-prompt   never wait for a password: an account without a stored one fails\n"
                 "  --unattended  --no-prompt, and the outcome also as a desktop notification\n"
                 "  --schedule HH:MM\n"
                 "                study the accounts every day at HH:MM (24-hour clock), unattended,\n"
                 "                with their stored passwords; a time set before is replaced\n"
                 "  --unschedule  remove the accounts' daily runs\n"
                 "  --schedules   list the accounts that have a daily run, with their times\n"
                 "  --help        show this text\n"
                 "  --version     show the release tag\n",
                 system.passwordStore, system.runLogs, system.scheduler, system.passwordStore, system.stops);
}

struct CliOptions {
    bool remember = false;
    bool forget = false;
    bool noKeyring = false;
    bool noPrompt = false;
    bool unattended = false;
    bool schedule = false;
    bool unschedule = false;
    bool listSchedules = false;
    bool unscheduleAll = false;
    StudyTime time; // --schedule's
    std::vector<std::string> accounts; // code page 936, trimmed
};

// False after a usage error has been reported on `err`.
bool ParseArguments(int argc, char** argv, CliOptions& options, std::FILE* err) {
    const struct {
        const char* name;
        bool CliOptions::*flag;
    } flags[] = {{"--remember", &CliOptions::remember},       {"--forget", &CliOptions::forget},
                 {"--no-keyring", &CliOptions::noKeyring},    {"--no-prompt", &CliOptions::noPrompt},
                 {"--unattended", &CliOptions::unattended},   {"--schedule", &CliOptions::schedule},
                 {"--unschedule", &CliOptions::unschedule},   {"--schedules", &CliOptions::listSchedules},
                 {"--unschedule-all", &CliOptions::unscheduleAll}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--schedule") == 0) {
            options.schedule = true;
            const std::string value = i + 1 < argc ? argv[++i] : "";
            const auto time = ParseStudyTime(value);
            if (!time) {
                Say(err, value.empty() ? std::string("--schedule 需要一个时间（HH:MM，如 08:00）")
                                       : "时间不对：" + platform::Utf8ToCp936(value) + "（应为 HH:MM，如 08:00）");
                return false;
            }
            options.time = *time;
            continue;
        }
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
    // The commands that take no account, and the ones that do.
    const bool noAccounts = options.listSchedules || options.unscheduleAll;
    if (options.accounts.empty() != noAccounts) {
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
        {&CliOptions::remember, &CliOptions::unattended, "--remember 与 --unattended 不能同时使用"},
    };
    for (const auto& c : conflicts) {
        if (options.*(c.first) && options.*(c.second)) {
            Say(err, c.text);
            return false;
        }
    }
    // A command other than a run stands alone (--forget kept its two friends above).
    const struct {
        bool CliOptions::*flag;
        const char* name;
    } commands[] = {{&CliOptions::schedule, "--schedule"},
                    {&CliOptions::unschedule, "--unschedule"},
                    {&CliOptions::listSchedules, "--schedules"},
                    {&CliOptions::unscheduleAll, "--unschedule-all"}},
      others[] = {{&CliOptions::remember, "--remember"},     {&CliOptions::forget, "--forget"},
                  {&CliOptions::noKeyring, "--no-keyring"}, {&CliOptions::noPrompt, "--no-prompt"},
                  {&CliOptions::unattended, "--unattended"}, {&CliOptions::schedule, "--schedule"},
                  {&CliOptions::unschedule, "--unschedule"}, {&CliOptions::listSchedules, "--schedules"},
                  {&CliOptions::unscheduleAll, "--unschedule-all"}};
    for (const auto& command : commands) {
        if (!(options.*(command.flag)))
            continue;
        for (const auto& other : others) {
            if (other.flag != command.flag && options.*(other.flag)) {
                Say(err, std::string(command.name) + " 与 " + other.name + " 不能同时使用");
                return false;
            }
        }
    }
    if (options.unattended)
        options.noPrompt = true;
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
    return down.empty() ? kCliDone : kCliSystemUnavailable;
}

// One account: who, the password, and what the keyring has to do with it.
struct AccountPlan {
    std::string account;
    std::string password;
    bool fromKeyring = false;     // the password is the stored one
    bool withoutPassword = false; // --no-prompt and none stored (or a refused one): no run
    std::string whyNoRun;         // withoutPassword: what the user is told
    DailyOutcome noRun = DailyOutcome::NoPassword; // withoutPassword: what the daily record says
};

// Where an account's daily runs are recorded and its refused stored password is marked.
struct DailyBook {
    CDailyRecord* record = nullptr; // null: not a daily run, nothing recorded
    std::string stateDir;
    std::string site;
};

// One account's run, start to end, on a worker thread while this thread prints its lines.
// `afterSignIn` (may be empty) runs on this thread once the run has signed in, while it goes on.
int StudyAccount(const AccountPlan& plan, const CliEnvironment& env, CRunLog& runLog, bool statusLine,
                 const std::function<void(CStudyTask&)>& afterSignIn, const DailyBook& book, std::string& summary) {
    const std::time_t started = std::time(nullptr);
    // Held until the run, and the task with its cookie file, are gone.
    const platform::CRunLock lock(plan.account, env.runLockDir);
    if (lock.GetState() == platform::CRunLock::State::Busy) {
        summary = "账号 " + plan.account + " 正在另一个 Orlapen 程序中学习，本次未开始";
        Say(env.out, runLog.RecordNoRun(plan.account, summary));
        if (book.record)
            book.record->Add(DailyRunNotStarted(plan.account, DailyOutcome::Busy, started));
        return kCliAlreadyStudying;
    }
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
    // A stored password the site refused is not sent again by a daily run; one it took may be.
    if (plan.fromKeyring && task.LastRunRefused())
        MarkStoredPasswordRefused(book.stateDir, book.site, plan.account);
    else if (plan.fromKeyring && task.LastRunSignedIn())
        ClearStoredPasswordRefused(book.stateDir, book.site, plan.account);
    if (book.record)
        book.record->Add(DailyRunOfTask(task, stopAsked, started));
    window.Finish();
    platform::SetMainWindow(nullptr);
    platform::WipeText(task.m_strPassword);
    {
        std::lock_guard<std::mutex> hold(task.m_csLog);
        summary = RunSummary(task.m_log);
    }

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
    case kCliAlreadyStudying:
        return "正在另一个程序中学习，未开始";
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
    const std::string stateDir = env.stateDir.empty() ? platform::StateDir() : env.stateDir;
    const std::string logDir = env.runLogDir.empty() ? platform::StateDir() + "/logs" : env.runLogDir;
    if (options.forget)
        return ForgetPasswords(site, options.accounts, env);
    if (options.schedule)
        return ScheduleAccounts(options.time, options.accounts, site, env);
    if (options.unschedule)
        return UnscheduleAccounts(options.accounts, env);
    if (options.listSchedules)
        return ListSchedules(env);
    if (options.unscheduleAll)
        return UnscheduleAll(env);

    platform::ClearStopRequest();
    platform::WatchStopRequests(); // a stop while a password is read ends the read
    platform::WatchSessionEnd();
    std::vector<AccountPlan> plans;
    for (const std::string& account : options.accounts)
        plans.push_back({account, {}, false, false, {}});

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

    // A daily run never sends a stored password the site has refused: a few refusals can lock the
    // account. The user enters it again (the window, --remember) to clear that.
    if (options.unattended) {
        for (AccountPlan& plan : plans) {
            if (!plan.fromKeyring || !StoredPasswordRefused(stateDir, site, plan.account))
                continue;
            platform::WipeText(plan.password);
            plan.fromKeyring = false;
            plan.withoutPassword = true;
            plan.noRun = DailyOutcome::Refused;
            plan.whyNoRun = "账号 " + plan.account +
                            "：网站曾拒绝保存的密码，为免账号被锁定，本次未登录；请在 Orlapen 窗口中重新输入密码并开始学习，"
                            "或运行 orlapen-cli --remember " + plan.account;
        }
    }

    // Every password first, so that a run of several accounts needs nobody once it has begun.
    for (AccountPlan& plan : plans) {
        if (plan.fromKeyring || plan.withoutPassword)
            continue;
        if (options.noPrompt) {
            plan.withoutPassword = true;
            if (!keyringDown.empty())
                plan.whyNoRun = "账号 " + plan.account + "：密钥环不可用（" + keyringDown + "），无法取得保存的密码，未登录";
            else
                plan.whyNoRun = "账号 " + plan.account + "：没有保存的密码，未登录；请先运行 orlapen-cli --remember " +
                                plan.account + " 保存密码";
            // Nobody reads the terminal of an unattended run: its line goes to the run log.
            if (!options.unattended)
                Say(env.err, plan.whyNoRun);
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

    CRunLog runLog(logDir);
    runLog.DeleteOldLogs(std::time(nullptr));
    const bool statusLine = platform::CanRedrawLine(env.out);
    CDailyRecord dailyRecord(env.runLogDir.empty() && platform::StateDir().empty() ? std::string() : logDir);
    const DailyBook book{options.unattended ? &dailyRecord : nullptr, stateDir, site};

    std::vector<int> statuses;
    std::vector<std::string> summaries; // what came of each account, for the notification
    for (std::size_t i = 0; i < plans.size() && !Interrupted(); ++i) {
        AccountPlan& plan = plans[i];
        if (plan.withoutPassword) {
            if (options.unattended) {
                Say(env.out, runLog.RecordNoRun(plan.account, plan.whyNoRun));
                dailyRecord.Add(DailyRunNotStarted(plan.account, plan.noRun, std::time(nullptr)));
            }
            statuses.push_back(kNoStoredPassword);
            summaries.push_back(plan.whyNoRun);
            continue;
        }
        // The password is stored only once the site has taken it.
        std::function<void(CStudyTask&)> store;
        if (remember) {
            store = [&](CStudyTask& task) {
                const platform::KeyringReply reply = platform::StorePassword(site, plan.account, plan.password);
                if (reply.status == platform::KeyringStatus::Done) {
                    ClearStoredPasswordRefused(stateDir, site, plan.account);
                    task.AddLog("密码已保存到密钥环");
                } else {
                    task.AddLog("密码未能保存到密钥环（" + reply.reason + "）");
                    remember = false; // one line a run, and no more waiting on it
                }
            };
        }
        std::string summary;
        statuses.push_back(StudyAccount(plan, env, runLog, statusLine, store, book, summary));
        summaries.push_back(plans.size() > 1 ? "账号 " + plan.account + "：" + summary : summary);
    }
    for (AccountPlan& plan : plans)
        platform::WipeText(plan.password);

    if (plans.size() > 1) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            Say(env.out, "账号 " + plans[i].account + "：" + (i < statuses.size() ? OutcomeText(statuses[i]) : "未开始"));
    }
    // A stop skips the rest; otherwise the worst status of all (1 < 3 < 5 < the signals). A run
    // stopped by the system (a logout, a shutdown) has nobody left to tell.
    if (const int stop = Interrupted())
        return 128 + stop;
    int worst = kCliDone;
    for (int status : statuses)
        worst = std::max(worst, status == kNoStoredPassword ? int(kCliSignInFailed) : status);
    if (options.unattended) {
        std::string body;
        for (const std::string& summary : summaries)
            body += (body.empty() ? "" : "\n") + summary;
        // A failure stays on screen until it is seen: nobody was there when it happened.
        platform::ShowDesktopNotice("Orlapen", body,
                                    worst == kCliDone ? platform::NoticeUrgency::Normal : platform::NoticeUrgency::Critical);
    }
    return worst;
}
