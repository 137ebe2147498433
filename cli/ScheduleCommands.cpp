#include "cli/ScheduleCommands.h"

#include <algorithm>
#include <optional>

#include "engine/DailyRuns.h"

#include "platform/CodePage.h"
#include "platform/Keyring.h"
#include "platform/Process.h"
#include "platform/StudySchedule.h"
#include "platform/Terminal.h"
#include "platform/UserDirs.h"
#include "platform/WipeText.h"

namespace {

void Say(std::FILE* out, const std::string& cp936) {
    platform::WriteText(out, platform::Cp936ToUtf8(cp936) + "\n");
}

int Unavailable(const platform::ScheduleReply& reply, const CliEnvironment& env) {
    Say(env.err, "无法设置每天自动学习：" + reply.reason);
    return kCliSystemUnavailable;
}

std::string ProgramOfRuns(const CliEnvironment& env) {
    return env.unattendedProgram.empty() ? platform::UnattendedProgram(platform::ExecutablePath())
                                         : env.unattendedProgram;
}

// Runs that an earlier release kept in another form are moved first, so that every command sees
// and changes them as the user's runs; one that cannot be moved is named, and the command goes on
// with what there is.
void MoveEarlierRuns(const CliEnvironment& env) {
    const platform::ScheduleReply moved = platform::MoveEarlierDailyStudies(ProgramOfRuns(env));
    if (moved.status != platform::ScheduleStatus::Done)
        Say(env.err, "未能迁移已有的每天自动学习：" + moved.reason);
}

} // namespace

int ScheduleAccounts(StudyTime time, const std::vector<std::string>& accounts, const std::string& site,
                     const CliEnvironment& env) {
    MoveEarlierRuns(env);
    const std::string program = ProgramOfRuns(env);
    const std::string when = FormatStudyTime(time);
    for (const std::string& account : accounts) {
        const platform::ScheduleReply reply = platform::ScheduleDailyStudy(account, time, program);
        if (reply.status != platform::ScheduleStatus::Done)
            return Unavailable(reply, env);
        Say(env.out, "账号 " + account + "：已设置每天 " + when + " 自动学习");
        // The scheduled run never asks for a password: without a stored one it cannot sign in.
        platform::KeyringReply stored = platform::LookupPassword(site, account);
        platform::WipeText(stored.password);
        if (stored.status == platform::KeyringStatus::NotStored)
            Say(env.err, "注意：账号 " + account + " 没有保存的密码，自动学习将无法登录；请运行 orlapen-cli --remember " +
                             account + " 保存密码");
        else if (stored.status == platform::KeyringStatus::Unavailable)
            Say(env.err, "注意：无法确认账号 " + account + " 的密码已保存（" + stored.reason + "）");
    }
    return kCliDone;
}

int UnscheduleAccounts(const std::vector<std::string>& accounts, const CliEnvironment& env) {
    MoveEarlierRuns(env);
    // All or nothing: a mistyped account must not leave the others half done.
    const platform::ScheduleReply listed = platform::ListDailyStudies();
    if (listed.status != platform::ScheduleStatus::Done)
        return Unavailable(listed, env);
    bool unknown = false;
    for (const std::string& account : accounts) {
        const bool known = std::any_of(listed.studies.begin(), listed.studies.end(),
                                       [&](const platform::ScheduledStudy& s) { return s.account == account; });
        if (!known) {
            Say(env.err, "账号 " + account + " 没有设置每天自动学习");
            unknown = true;
        }
    }
    if (unknown) {
        Say(env.err, "未做任何更改");
        return kCliUsage;
    }
    for (const std::string& account : accounts) {
        const platform::ScheduleReply reply = platform::RemoveDailyStudy(account);
        if (reply.status == platform::ScheduleStatus::Unavailable)
            return Unavailable(reply, env);
        Say(env.out, "账号 " + account + "：已取消每天自动学习");
    }
    return kCliDone;
}

int UnscheduleAll(const CliEnvironment& env) {
    MoveEarlierRuns(env);
    const platform::ScheduleReply reply = platform::RemoveAllDailyStudies();
    if (reply.status != platform::ScheduleStatus::Done) {
        Say(env.err, "无法删除每天自动学习的计划：" + reply.reason);
        return kCliSystemUnavailable;
    }
    Say(env.out, "已删除所有每天自动学习的计划");
    return kCliDone;
}

int ListSchedules(const CliEnvironment& env) {
    MoveEarlierRuns(env);
    const platform::ScheduleReply reply = platform::ListDailyStudies();
    if (reply.status != platform::ScheduleStatus::Done)
        return Unavailable(reply, env);
    if (reply.studies.empty())
        Say(env.out, "没有设置每天自动学习的账号");
    // Per account: the time, the next start the scheduler reports, and what the last daily run did.
    const std::string stateDir = platform::StateDir();
    const CDailyRecord record(!env.runLogDir.empty() ? env.runLogDir : stateDir.empty() ? std::string() : stateDir + "/logs");
    for (const platform::ScheduledStudy& study : reply.studies) {
        const std::optional<DailyRun> last = record.LastOf(study.account);
        Say(env.out, study.account + "\t每天 " + FormatStudyTime(study.time) + "\t下次 " +
                         (study.nextStart != 0 ? ShortDateTime(study.nextStart) : std::string("未知")) + "\t上次 " +
                         (last ? ShortDateTime(last->when) + "：" + last->text : std::string("尚未运行")));
    }
    return kCliDone;
}
