#include "ui/DailyRunBox.h"

#include <utility>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "platform/Process.h"
#include "platform/StudySchedule.h"
#include "ui/GuiText.h"
#include "web/TextRoutines.h"

wxDEFINE_EVENT(EVT_SCHEDULE_REPLY, wxThreadEvent);

CDailyRunBox::CDailyRunBox(Controls controls)
    : m_controls(std::move(controls)), m_queue([dialog = m_controls.dialog](CScheduleQueue::Reply reply) {
          auto* event = new wxThreadEvent(EVT_SCHEDULE_REPLY);
          event->SetPayload(std::move(reply));
          wxQueueEvent(dialog, event);
      }) {}

void CDailyRunBox::Open() {
    // Before the first lookup, so that it finds a daily run kept by an earlier release.
    m_queue.Move(platform::UnattendedProgram(platform::ExecutablePath()));
}

std::string CDailyRunBox::AccountInField() const {
    return std::string(TrimWhiteSpace(ToAnsi(m_controls.account->GetValue())));
}

void CDailyRunBox::LookUp(const std::string& account) {
    // A daily run of the account that was in the field does not belong to this one.
    if (!m_strScheduledAccount.empty() && m_strScheduledAccount != account) {
        m_controls.daily->SetValue(false);
        m_strScheduledAccount.clear();
    }
    if (!account.empty())
        m_queue.Lookup(account, m_controls.changes->Count());
}

void CDailyRunBox::OnClicked() {
    if (!m_controls.daily->IsChecked()) {
        Stop();
        return;
    }
    if (AccountInField() != m_strScheduledAccount)
        m_controls.note("登录成功后将设置每天 " + std::string(TrimWhiteSpace(ToAnsi(m_controls.time->GetValue()))) +
                        " 自动学习");
}

void CDailyRunBox::Uncheck() {
    if (!m_controls.daily->IsChecked())
        return;
    m_controls.daily->SetValue(false);
    Stop();
}

void CDailyRunBox::Stop() {
    m_runDaily.reset();
    const std::string account = AccountInField();
    if (!account.empty() && account == m_strScheduledAccount)
        m_queue.Remove(account, m_controls.changes->Count());
}

CDailyRunBox::StartTime CDailyRunBox::TimeForStart() const {
    if (!m_controls.daily->IsChecked())
        return {};
    const std::string typed(TrimWhiteSpace(ToAnsi(m_controls.time->GetValue())));
    if (const std::optional<StudyTime> time = ParseStudyTime(typed))
        return {time, {}};
    return {std::nullopt, "时间不对：" + typed + "（应为 HH:MM，如 08:00）"};
}

void CDailyRunBox::SignedIn(const std::string& account) {
    // After the store, which the keyring queue makes first: the daily run finds the password.
    if (m_runDaily)
        m_queue.Schedule(account, *m_runDaily, platform::UnattendedProgram(platform::ExecutablePath()),
                         m_controls.changes->Count());
    m_runDaily.reset();
}

void CDailyRunBox::RunEnded() {
    // Not signed in: nothing to schedule.
    if (m_runDaily)
        m_controls.note("未登录成功，未设置每天自动学习");
    m_runDaily.reset();
}

void CDailyRunBox::OnReply(const CScheduleQueue::Reply& reply) {
    const std::string account = AccountInField();
    const bool current = reply.account == account;
    const platform::ScheduleReply& answer = reply.answer;
    const bool boxUntouched = m_controls.changes->UntouchedSince(m_controls.daily, reply.asked);
    switch (reply.call) {
    case CScheduleQueue::Call::Move:
        if (answer.status != platform::ScheduleStatus::Done)
            m_controls.note("未能迁移已有的每天自动学习：" + answer.reason);
        return;
    case CScheduleQueue::Call::Lookup:
        // Silent when the scheduler does not answer: nothing was asked of it yet.
        if (!current || answer.status != platform::ScheduleStatus::Done)
            return;
        m_strScheduledAccount = reply.scheduled ? account : std::string();
        if (boxUntouched)
            m_controls.daily->SetValue(reply.scheduled);
        else if (reply.scheduled && !m_controls.daily->IsChecked())
            Stop(); // the user unchecked the box before the answer came
        if (reply.scheduled && m_controls.changes->UntouchedSince(m_controls.time, reply.asked))
            m_controls.time->ChangeValue(FromAnsi(FormatStudyTime(reply.time)));
        return;
    case CScheduleQueue::Call::Schedule:
        if (answer.status == platform::ScheduleStatus::Done) {
            if (current)
                m_strScheduledAccount = account;
            m_controls.note("已设置每天 " + FormatStudyTime(reply.time) + " 自动学习");
        } else {
            if (current && m_strScheduledAccount != account && boxUntouched)
                m_controls.daily->SetValue(false);
            m_controls.note("未能设置每天自动学习：" + answer.reason);
        }
        return;
    case CScheduleQueue::Call::Remove:
        if (answer.status == platform::ScheduleStatus::Unavailable) {
            // It is still there: the box says so.
            if (current && boxUntouched)
                m_controls.daily->SetValue(true);
            m_controls.note("未能取消每天自动学习：" + answer.reason);
            return;
        }
        if (current)
            m_strScheduledAccount.clear();
        m_controls.note("已取消每天自动学习");
        return;
    }
}
