// Helpers for tests that drive real wxWidgets windows on the UI thread (the test's own thread).
//
// Nothing here waits without a bound: PumpUntil gives up after its limit, and Watchdog ends the
// whole test program if a step that should return promptly (closing a dialog) blocks instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

namespace guitest {

// Processes pending GUI and queued events until `done` holds or `limit` has passed.
// Returns the last value of `done`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Processes whatever is pending right now.
void Pump();

// Records every message box shown through ShowMessageBox while it lives.
class CMessageBoxRecorder {
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    // (text, caption), code page 936, in the order shown.
    std::vector<std::pair<std::string, std::string>> m_boxes;
};

// The lines of a multi-line text, without the line ends.
std::vector<std::string> SplitLines(const wxString& text);

// Ends the program with a message if it is still armed after `limit`.
class CWatchdog {
public:
    CWatchdog(std::string what, std::chrono::seconds limit);
    ~CWatchdog();

private:
    std::mutex m_lock;
    std::condition_variable m_disarmed;
    bool m_bDone = false;
    std::thread m_thread;
};

} // namespace guitest
