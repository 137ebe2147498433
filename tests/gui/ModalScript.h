// Plays a user at a dialog that runs modally, as the program runs it: a timer fires inside the
// dialog's modal loop (and inside the loop of any message box it opens) and runs the current step
// until the step says it is done, then the next one. Steps press real keys and look at the
// result; ShowModal returns when one of them ends the dialog (a close request, a key).
//
// UI thread only. A dialog still open `limit` after the start is ended with wxID_CANCEL and the
// script counts as timed out, so that a step that waits for what never happens fails the test
// instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/timer.h>

namespace guitest {

template <class Dialog>
class CModalScript : public wxTimer {
public:
    using Step = std::function<bool(Dialog&)>;

    // `find` returns the dialog while it is modal, null otherwise.
    CModalScript(std::function<Dialog*()> find, std::vector<Step> steps,
                 std::chrono::seconds limit = std::chrono::seconds(30))
        : m_find(std::move(find)), m_steps(std::move(steps)), m_limit(limit),
          m_started(std::chrono::steady_clock::now()) {
        Start(20);
    }

    void Notify() override {
        Dialog* dlg = m_find();
        if (dlg == nullptr || !dlg->IsModal())
            return;
        if (std::chrono::steady_clock::now() - m_started > m_limit) {
            m_bTimedOut = true;
            Stop();
            dlg->EndModal(wxID_CANCEL);
            return;
        }
        while (m_nStep < m_steps.size() && dlg->IsModal() && m_steps[m_nStep](*dlg))
            ++m_nStep;
    }

    // Every step said done, in time.
    bool Finished() const { return m_nStep == m_steps.size() && !m_bTimedOut; }
    std::size_t StepsDone() const { return m_nStep; }

private:
    std::function<Dialog*()> m_find;
    std::vector<Step> m_steps;
    std::size_t m_nStep = 0;
    bool m_bTimedOut = false;
    std::chrono::seconds m_limit;
    std::chrono::steady_clock::time_point m_started;
};

// A step that lets half a second of ticks pass, so that input sent before it has been handled by
// the modal loop when the next step looks.
template <class Dialog>
typename CModalScript<Dialog>::Step Settle() {
    auto ticks = std::make_shared<int>(0);
    return [ticks](Dialog&) { return ++*ticks >= 25; };
}

} // namespace guitest
