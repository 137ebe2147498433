// CDailyRunBox: the main window's daily unattended runs, the "每天自动学习" box and its time field
// (HH:MM) under "记住密码", kept by the system's scheduler (platform/StudySchedule.h) through the
// schedule queue's thread (ui/ScheduleQueue.h), never on the UI thread.
// - A daily run needs the stored password: checking the box checks "记住密码" too (the dialog does
//   that, as for a click), and unchecking "记住密码" unchecks it (Uncheck). Start with the box
//   checked and a bad time is an input error (TimeForStart).
// - The daily run is made (or moved to the time in the field) once the run has signed in, with the
//   password stored (SignedIn). Unchecking the box removes the account's daily run at once.
// - Whether the account in the field has a daily run, and at what time, is looked up with its
//   password (LookUp), and shown in the box and the time field, unless the user has changed them
//   since (CUserChanges); a daily run the lookup finds for a box the user has since unchecked is
//   removed.
// - Daily runs an earlier release kept in another form are moved to the current one as the window
//   opens (Open, before the first lookup).
// - Every change made or refused says so in a line of the pane.
//
// Threads: everything here on the UI thread. The queue's replies come back as EVT_SCHEDULE_REPLY to
// the dialog, which hands them to OnReply. Destroying the box joins the queue's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <wx/event.h>

#include "platform/StudyTime.h"
#include "ui/ScheduleQueue.h"
#include "ui/UserChanges.h"

class wxCheckBox;
class wxTextCtrl;

// Queued by the schedule queue's thread; the payload is a CScheduleQueue::Reply.
wxDECLARE_EVENT(EVT_SCHEDULE_REPLY, wxThreadEvent);

class CDailyRunBox {
public:
    // What the box works with of its dialog; everything outlives the box.
    struct Controls {
        wxEvtHandler* dialog = nullptr; // gets EVT_SCHEDULE_REPLY
        wxTextCtrl* account = nullptr;
        wxCheckBox* daily = nullptr;
        wxTextCtrl* time = nullptr;
        CUserChanges* changes = nullptr;
        std::function<void(const std::string&)> note; // a stamped line in the pane, code page 936
    };

    explicit CDailyRunBox(Controls controls);

    // As the window opens.
    void Open();
    // The account field now holds `account` (trimmed, code page 936), to be asked about (empty:
    // nothing is asked). A daily run shown for another account is no longer shown.
    void LookUp(const std::string& account);
    // The user clicked the box (after the dialog checked "记住密码" with it).
    void OnClicked();
    // Unchecks the box, and removes the account's daily run if it has one: "记住密码" went.
    void Uncheck();

    // Start: nullopt when the box is unchecked; else the time typed, or an error: the "提示"
    // box's text (the dialog shows it and puts the focus in the time field).
    struct StartTime {
        std::optional<StudyTime> time;
        std::string error;
    };
    StartTime TimeForStart() const;
    // The run Start began: its daily time, from TimeForStart.
    void RunStarted(std::optional<StudyTime> time) { m_runDaily = time; }
    // The run has signed in as `account`, its password stored: the daily run is made or moved.
    void SignedIn(const std::string& account);
    // The run ended without signing in: nothing was made.
    void RunEnded();

    void OnReply(const CScheduleQueue::Reply& reply);

    wxTextCtrl* TimeField() const { return m_controls.time; }

private:
    std::string AccountInField() const;
    // The account's daily run goes, when it has one.
    void Stop();

    Controls m_controls;
    std::string m_strScheduledAccount;   // the account in the field, when it has a daily run
    std::optional<StudyTime> m_runDaily; // the open run's daily time, until it has signed in
    CScheduleQueue m_queue;               // last: its thread is joined first
};
