/*
 * Lets a test drive windows without a main loop: it pumps pending events until a condition holds,
 * collects message boxes as text through a hook, and splits shown text into lines. A watchdog
 * thread ends the whole process when a test hangs, since a stuck GUI thread cannot fail its own
 * test.
 */
#include "tests/gui/GuiTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/utils.h>

#include "ui/GuiText.h"
#include "ui/MessageBox.h"

namespace guitest {

// With true, a call made while a yield is already under way returns quietly instead of raising an
// assertion.
void Pump() {
    wxTheApp->Yield(true);
}

// The condition is tested before the deadline, so even a limit of zero pumps and checks once.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The hook holds this object's address, so the destructor must clear it. It clears to none and
// does not restore an earlier recorder, so recorders must not be nested.
CMessageBoxRecorder::CMessageBoxRecorder() {
    SetMessageBoxHookForTesting(
        [this](const std::string& text, const std::string& caption) { m_boxes.emplace_back(text, caption); });
}

CMessageBoxRecorder::~CMessageBoxRecorder() {
    SetMessageBoxHookForTesting(nullptr);
}

// Keeps a last line that has no newline, while a final newline adds no empty line: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> SplitLines(const wxString& text) {
    std::vector<std::string> lines;
    std::string all = ToAnsi(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

CWatchdog::CWatchdog(std::string what, std::chrono::seconds limit) {
    m_thread = std::thread([this, what = std::move(what), limit] {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate covers a disarming that comes before this thread starts to wait, when the
        // notification would be missed.
        if (!m_disarmed.wait_for(hold, limit, [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            // Exits without running destructors, which could wait for the very thread that hangs.
            std::_Exit(3);
        }
    });
}

// The flag is set under the lock, which is released before the join: the waiting thread must take
// it again to finish.
CWatchdog::~CWatchdog() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bDone = true;
    }
    m_disarmed.notify_all();
    m_thread.join();
}

} // namespace guitest
