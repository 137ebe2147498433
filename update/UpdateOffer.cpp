#include "update/UpdateOffer.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/CodePage.h"
#include "platform/ProgramArchitecture.h"
#include "update/InstalledVersion.h"
#include "update/InterruptedSwap.h"
#include "update/SelfReplace.h"

struct CUpdateOffer::Shared {
    // Set before the thread starts, read-only afterwards.
    CStartRoadEnv env;
    std::string strProgram;
    std::string strHandedOver;

    std::atomic<bool> abandon{false};

    // Guarded by lock.
    std::mutex lock;
    COfferHandler* pWake = nullptr;
    bool bAnswered = false;
    StartRoad road;
    std::string strNoteLine;
};

CUpdateOffer::CUpdateOffer(std::string programPath, std::string handedOver, bool bUnattended, CStartRoadEnv env)
    : m_strProgram(std::move(programPath)), m_bUnattended(bUnattended), m_shared(std::make_shared<Shared>()) {
    m_shared->env = std::move(env);
    m_shared->strProgram = m_strProgram;
    m_shared->strHandedOver = std::move(handedOver);
}

CUpdateOffer::~CUpdateOffer() {
    m_shared->abandon = true;
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->pWake = nullptr;
}

void CUpdateOffer::CheckThreadProc(const std::shared_ptr<Shared>& shared) {
    // An installation whose update a process left half-done is made whole before anything else,
    // and the version "Apps & features" names follows this program's.
    try {
        const std::optional<UpdatePaths> paths =
            MakeUpdatePaths(shared->strProgram, PartnerProgramBeside(shared->strProgram));
        if (paths) {
            const SwapRepair repair = FinishInterruptedSwap(*paths, shared->env.trustedKeys, platform::OwnPeMachine());
            if (repair != SwapRepair::none)
                std::fprintf(stderr, "orlapen: update: %s\n", SwapRepairText(repair));
        }
        if (RecordInstalledVersion(shared->strProgram) == platform::UninstallEntryUpdate::failed)
            std::fprintf(stderr, "orlapen: cannot record this version in the uninstall entry\n");
    } catch (...) {
        std::fprintf(stderr, "orlapen: the look at an earlier update failed\n");
    }
    // A program started by an update removes the previous program file it was given. On Windows
    // that may wait for the previous process to end: here it delays neither the window nor much of
    // the check.
    if (!shared->strHandedOver.empty())
        DeleteHandedOverFile(shared->strProgram, shared->strHandedOver);
    StartRoad road;
    try {
        road = ChooseStartRoad(shared->strProgram, shared->env, &shared->abandon);
    } catch (...) {
        std::fprintf(stderr, "orlapen: the update check failed\n");
        road = {};
    }
    std::string note = StartNoteText(road, shared->strProgram, shared->env.strStatePath);

    std::lock_guard<std::mutex> hold(shared->lock);
    shared->road = std::move(road);
    shared->strNoteLine = std::move(note);
    shared->bAnswered = true;
    if (shared->pWake != nullptr)
        shared->pWake->OnOfferWakeup();
}

bool CUpdateOffer::Start() {
    try {
        // Detached: see the header. The thread holds its own reference to what it shares.
        std::thread(CheckThreadProc, m_shared).detach();
        return true;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "orlapen: the update check cannot start: %s\n", e.what());
    }
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->bAnswered = true;
    if (m_shared->pWake != nullptr)
        m_shared->pWake->OnOfferWakeup();
    return false;
}

void CUpdateOffer::Watch(COfferHandler* handler) {
    m_pHandler = handler;
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->pWake = handler;
    // An answer that came before anyone watched, or while the handler was away.
    if (handler != nullptr && m_shared->bAnswered)
        handler->OnOfferWakeup();
}

void CUpdateOffer::ProcessNotifications() {
    if (m_pHandler == nullptr)
        return;
    if (!m_bAnswerTaken) {
        StartRoad road;
        std::string note;
        {
            std::lock_guard<std::mutex> hold(m_shared->lock);
            if (!m_shared->bAnswered)
                return;
            road = m_shared->road;
            note = m_shared->strNoteLine;
        }
        m_bAnswerTaken = true;
        if (!note.empty())
            m_pHandler->OnOfferNote(note);
        if (!road.bUpdate || m_bUnattended) {
            m_state = OfferState::none;
            return;
        }
        m_strTag = road.strTag;
        m_state = OfferState::waiting;
        if (m_bBusy) {
            m_pHandler->OnOfferNote(platform::Cp936ToUtf8("发现新版本 ") + m_strTag +
                                    platform::Cp936ToUtf8("，本次学习结束后将提示更新"));
        }
    }
    if (m_state == OfferState::waiting && !m_bBusy) {
        m_state = OfferState::offered;
        m_pHandler->OnOfferReady();
    }
}

void CUpdateOffer::SetBusy(bool bBusy) {
    m_bBusy = bBusy;
    if (bBusy && m_state == OfferState::offered)
        m_state = OfferState::waiting;
    // Offered from the next drain rather than from inside the caller (the end of a run).
    if (!bBusy && m_state == OfferState::waiting && m_pHandler != nullptr)
        m_pHandler->OnOfferWakeup();
}

UpdateRoadOutcome CUpdateOffer::RunRoad(CUpdateRoadEnv env) {
    if (m_state != OfferState::offered)
        return UpdateRoadOutcome::cancelled;
    m_state = OfferState::updating;
    // The vendor and the keys of the check that named the release.
    env.strBaseUrl = m_shared->env.strBaseUrl;
    env.trustedKeys = m_shared->env.trustedKeys;
    env.strOfferedTag = m_strTag;
    // Why a download was refused goes to the pane of the window that watches, beside the box.
    if (!env.showNote && m_pHandler != nullptr) {
        env.showNote = [handler = m_pHandler](const std::string& line) {
            handler->OnOfferNote(platform::Cp936ToUtf8(line));
        };
    }
    const UpdateRoadOutcome outcome = RunUpdateRoadWith(m_strProgram, env);
    m_state = outcome == UpdateRoadOutcome::swapped ? OfferState::swapped : OfferState::declined;
    return outcome;
}
