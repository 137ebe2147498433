// The update road of a desktop program whose main window is already up, as a small state machine
// without toolkit code that the window watches and drives.
//
//   checking --(nothing to install: no newer release, updates off, refused before, vendor silent)--> none
//   checking --(a newer release, the window idle)--> offered
//   checking --(a newer release during a run)--> waiting --(the run ends)--> offered
//   offered --(RunRoad: the update dialog, verify, swap; UpdateRoadCore.h)--> swapped | declined
//
// The check (update/StartRoad.h, after deleting the file a previous program handed over) runs on a
// thread of its own, so nothing the vendor does delays or blocks the window. An unattended program
// (one started by a timer) never gets an offer: the next start of the window offers the release.
//
// Threads and lifetime:
// - Everything but the check runs on the UI thread: the constructor, Watch, ProcessNotifications,
//   SetBusy, RunRoad and the destructor.
// - The check thread calls only the handler's OnOfferWakeup, under the offer's lock, which must do
//   nothing but arrange for ProcessNotifications to run on the UI thread (CallAfter). The other On...
//   methods are called from ProcessNotifications.
// - The check thread is the one thread of the program that nobody joins: the destructor (the
//   program ending, say while the vendor says nothing) sets the abandon flag, stops the wake-ups
//   and returns at once. The thread then gives up at libcurl's next look at the flag and ends by
//   itself, touching only the state it shares with the offer, which it co-owns. It writes no file
//   of the update road (no download, no record of a refusal).
#pragma once

#include <memory>
#include <string>

#include "update/StartRoad.h"
#include "update/UpdateRoadCore.h"

enum class OfferState { checking, none, offered, waiting, updating, swapped, declined };

class COfferHandler {
public:
    virtual ~COfferHandler() = default;
    // Check thread (or UI thread): schedule CUpdateOffer::ProcessNotifications on the UI thread, no more.
    virtual void OnOfferWakeup() = 0;
    // UI thread: a line for the window's log pane (UTF-8, Chinese): why updates are off for this
    // start, that a newer release waits for the run to end, or why a download was not swapped in.
    virtual void OnOfferNote(const std::string& line) = 0;
    // UI thread: a newer release can be offered now; the window calls RunRoad (at once or later).
    virtual void OnOfferReady() = 0;
};

class CUpdateOffer {
public:
    // `handedOver`: the program's first argument, deleted first when it is the ".old" file of a
    // previous program (SelfReplace.h). `bUnattended`: never offer.
    CUpdateOffer(std::string programPath, std::string handedOver, bool bUnattended = false,
                 CStartRoadEnv env = CStartRoadEnv());
    ~CUpdateOffer();
    CUpdateOffer(const CUpdateOffer&) = delete;
    CUpdateOffer& operator=(const CUpdateOffer&) = delete;

    // Starts the check thread; false when it could not start (the state is then none).
    bool Start();
    // The window that watches, or null. A handler set after the check has answered is woken at once.
    void Watch(COfferHandler* handler);
    // Delivers what changed since the last call to the handler.
    void ProcessNotifications();
    // Whether a run is going. A release named while one is going is offered when it ends.
    void SetBusy(bool bBusy);
    // From offered: the update road (with the offered tag) for this program; then swapped or declined.
    // A road line for the pane (env.showNote, when unset) reaches the handler's OnOfferNote.
    UpdateRoadOutcome RunRoad(CUpdateRoadEnv env);

    OfferState State() const { return m_state; }
    const std::string& OfferedTag() const { return m_strTag; }

private:
    struct Shared;
    // The check thread's entry.
    static void CheckThreadProc(const std::shared_ptr<Shared>& shared);

    const std::string m_strProgram;
    const bool m_bUnattended;
    std::shared_ptr<Shared> m_shared;

    // UI thread only.
    COfferHandler* m_pHandler = nullptr;
    OfferState m_state = OfferState::checking;
    std::string m_strTag;
    bool m_bBusy = false;
    bool m_bAnswerTaken = false;
    bool m_bReadyPending = false;
};
