// The user's systemd manager, asked through `systemctl --user`: it is there on every desktop with
// systemd, speaks to the manager on its private socket, and keeps its own rules for enabling a
// template's instance, which we do not repeat. Each call first asks the manager who it is, so that
// nothing is written when there is nobody to load it.
//
// What is ours on disk: ~/.config/systemd/user/orlapen-study@INSTANCE.timer.d/orlapen.conf (the
// time) and the .service.d/ one beside it (the program), and the enabling link systemctl makes in
// timers.target.wants/. A daily run is an instance with our timer drop-in, or an enabled instance
// (a user may have enabled one by hand); the time listed is the one systemd reports.
#include "platform/StudySchedule.h"

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/SystemdUnits.h"
#include "platform/UserDirs.h"

extern char** environ;

namespace platform {
namespace {

// systemctl answers at once, or waits for the manager; past this it is not coming back.
constexpr std::chrono::seconds kSystemctlLimit{30};

struct Answer {
    int status = -1;    // the exit status; -1 when it could not run or did not end in time
    std::string output; // standard output and error, as they came
};

Answer Systemctl(const std::vector<std::string>& arguments) {
    Answer answer;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        answer.output = std::strerror(errno);
        return answer;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> words{"systemctl", "--user", "--no-pager", "--no-ask-password"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        answer.output = std::string("systemctl: ") + std::strerror(error);
        return answer;
    }
    const auto deadline = std::chrono::steady_clock::now() + kSystemctlLimit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        answer.output = "systemctl did not answer";
    else if (WIFEXITED(status))
        answer.status = WEXITSTATUS(status);
    return answer;
}

// The value of `name` in `systemctl show` lines ("NAME=value"); empty when it is not there.
std::string PropertyOf(const std::string& output, const std::string& name) {
    for (std::size_t from = 0; from < output.size();) {
        std::size_t end = output.find('\n', from);
        if (end == std::string::npos)
            end = output.size();
        if (output.compare(from, name.size() + 1, name + "=") == 0)
            return output.substr(from + name.size() + 1, end - from - name.size() - 1);
        from = end + 1;
    }
    return {};
}

// A timestamp as --timestamp=unix writes it ("@1766045040"); 0 for anything else (empty, "n/a").
std::time_t UnixTimestamp(const std::string& value) {
    if (value.size() < 2 || value[0] != '@')
        return 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(value.c_str() + 1, &end, 10);
    return *end == '\0' && seconds > 0 ? static_cast<std::time_t>(seconds) : 0;
}

// The first line systemctl said, for a reason line.
std::string FirstLine(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return Utf8ToCp936(line);
}

ScheduleReply Failed(const std::string& what, const Answer& answer) {
    ScheduleReply reply;
    reply.reason = what + (answer.output.empty() ? std::string() : "（" + FirstLine(answer.output) + "）");
    return reply;
}

// Whether the user's manager answers; its reason when not.
std::optional<ScheduleReply> ManagerMissing() {
    const Answer answer = Systemctl({"show", "--property=Version"});
    if (answer.status == 0 && answer.output.rfind("Version=", 0) == 0)
        return std::nullopt;
    return Failed("无法连接 systemd 用户管理器", answer);
}

// ~/.config/systemd/user, where a user's own units and drop-ins go.
std::string UserUnitDir() {
    const std::string config = ConfigDir(); // .../orlapen
    if (config.empty())
        return {};
    return config.substr(0, config.rfind('/')) + "/systemd/user";
}

std::string UnitName(const std::string& instance, const char* type) {
    return std::string(STUDY_UNIT_PREFIX) + instance + type;
}

// A drop-in file and what it held before (nothing, when it did not exist), so that a change that
// fails half-way can be put back.
struct DropIn {
    std::string dir;
    std::string path;
    std::optional<std::string> before;

    DropIn(const std::string& unitDir, const std::string& unit) {
        dir = unitDir + "/" + unit + ".d";
        path = dir + "/" + STUDY_DROP_IN;
        const FileContents old = ReadWholeFile(path, 64 * 1024);
        if (old.status == FileRead::ok)
            before = old.bytes;
    }
    bool Write(const std::string& text) const {
        return MakePrivateDirs(dir) && ReplaceFilePrivately(path, path + ".tmp", text);
    }
    void Remove() const {
        RemoveFile(path);
        ::rmdir(dir.c_str()); // only when nothing else of the user's is in it
    }
    void PutBack() const {
        if (before)
            Write(*before);
        else
            Remove();
    }
};

std::vector<std::string> ScheduledInstances(const std::string& unitDir) {
    std::vector<std::string> instances;
    const std::string prefix = STUDY_UNIT_PREFIX;
    const auto take = [&](const std::string& name, const std::string& suffix) {
        if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string instance = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
            if (std::find(instances.begin(), instances.end(), instance) == instances.end())
                instances.push_back(instance);
        }
    };
    for (const std::string& name : ListDirectory(unitDir)) {
        if (FileExists(unitDir + "/" + name + "/" + STUDY_DROP_IN))
            take(name, ".timer.d");
    }
    for (const std::string& name : ListDirectory(unitDir + "/timers.target.wants"))
        take(name, ".timer");
    return instances;
}

bool IsScheduled(const std::string& unitDir, const std::string& instance) {
    const std::vector<std::string> all = ScheduledInstances(unitDir);
    return std::find(all.begin(), all.end(), instance) != all.end();
}

} // namespace

ScheduleReply ScheduleDailyStudy(const std::string& account, StudyTime time, const std::string& program) {
    if (auto missing = ManagerMissing())
        return *missing;
    const std::string unitDir = UserUnitDir();
    if (unitDir.empty())
        return {ScheduleStatus::Unavailable, "找不到用户的主目录", {}};
    const std::string instance = SystemdInstanceName(account);
    const std::string timer = UnitName(instance, ".timer");
    const DropIn timerDropIn(unitDir, timer);
    const DropIn serviceDropIn(unitDir, UnitName(instance, ".service"));
    const bool wasEnabled = Systemctl({"is-enabled", "--quiet", timer}).status == 0;

    const auto undo = [&](const ScheduleReply& reply) {
        timerDropIn.PutBack();
        serviceDropIn.PutBack();
        Systemctl({"daemon-reload"});
        if (!wasEnabled)
            Systemctl({"disable", "--now", timer});
        return reply;
    };
    if (!timerDropIn.Write(TimerDropIn(time)) || !serviceDropIn.Write(ServiceDropIn(program)))
        return undo({ScheduleStatus::Unavailable, "无法写入 " + Utf8ToCp936(unitDir), {}});
    Answer answer = Systemctl({"daemon-reload"});
    if (answer.status != 0)
        return undo(Failed("systemd 未能重新载入单元", answer));
    answer = Systemctl({"enable", timer});
    if (answer.status != 0)
        return undo(Failed("systemd 未能启用 " + Utf8ToCp936(timer), answer));
    // A timer already running keeps its old next start until it is started afresh.
    answer = Systemctl({"restart", timer});
    if (answer.status != 0)
        return undo(Failed("systemd 未能启动 " + Utf8ToCp936(timer), answer));
    return {ScheduleStatus::Done, {}, {}};
}

ScheduleReply RemoveDailyStudy(const std::string& account) {
    if (auto missing = ManagerMissing())
        return *missing;
    const std::string unitDir = UserUnitDir();
    const std::string instance = SystemdInstanceName(account);
    if (unitDir.empty() || !IsScheduled(unitDir, instance))
        return {ScheduleStatus::NotScheduled, {}, {}};
    const std::string timer = UnitName(instance, ".timer");
    const Answer answer = Systemctl({"disable", "--now", timer});
    if (answer.status != 0)
        return Failed("systemd 未能停用 " + Utf8ToCp936(timer), answer);
    DropIn(unitDir, timer).Remove();
    DropIn(unitDir, UnitName(instance, ".service")).Remove();
    Systemctl({"daemon-reload"});
    return {ScheduleStatus::Done, {}, {}};
}

ScheduleReply RemoveAllDailyStudies() {
    if (auto missing = ManagerMissing())
        return *missing;
    const std::string unitDir = UserUnitDir();
    for (const std::string& instance : unitDir.empty() ? std::vector<std::string>{} : ScheduledInstances(unitDir)) {
        if (const auto account = AccountOfInstance(instance)) {
            const ScheduleReply reply = RemoveDailyStudy(*account);
            if (reply.status == ScheduleStatus::Unavailable)
                return reply;
        }
    }
    return {ScheduleStatus::Done, {}, {}};
}

ScheduleReply ListDailyStudies() {
    if (auto missing = ManagerMissing())
        return *missing;
    ScheduleReply reply{ScheduleStatus::Done, {}, {}};
    const std::string unitDir = UserUnitDir();
    for (const std::string& instance : unitDir.empty() ? std::vector<std::string>{} : ScheduledInstances(unitDir)) {
        const auto account = AccountOfInstance(instance);
        if (!account)
            continue;
        const Answer answer = Systemctl({"show", "--property=TimersCalendar", "--property=NextElapseUSecRealtime",
                                         "--timestamp=unix", UnitName(instance, ".timer")});
        if (answer.status != 0)
            return Failed("systemd 未能列出 " + Utf8ToCp936(UnitName(instance, ".timer")), answer);
        // A timer that is not a fixed time every day (a hand-made one) is still listed, at 00:00
        // of "daily" when it says so; any other kind is left out rather than shown wrongly.
        if (const auto time = DailyTimeOfTimersCalendar(PropertyOf(answer.output, "TimersCalendar")))
            reply.studies.push_back({*account, *time, UnixTimestamp(PropertyOf(answer.output, "NextElapseUSecRealtime"))});
    }
    std::sort(reply.studies.begin(), reply.studies.end(),
              [](const ScheduledStudy& a, const ScheduledStudy& b) { return a.account < b.account; });
    return reply;
}

// Every release has kept daily runs as they are kept now: nothing to move.
ScheduleReply MoveEarlierDailyStudies(const std::string&) {
    ScheduleReply reply;
    reply.status = ScheduleStatus::Done;
    return reply;
}

std::string UnattendedProgram(const std::string& selfPath) {
    return selfPath.substr(0, selfPath.rfind('/') + 1) + "orlapen-cli";
}

} // namespace platform
