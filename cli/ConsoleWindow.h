// The command-line program's stand-in for a main window.
//
// Workers post WM_STUDY_LOG to it from their own threads; Post() only counts the message and wakes
// the main thread, which drains the task's log in WaitAndDrain and prints each line as UTF-8.
// Merged or extra wake-ups do no harm: every drain takes all lines not yet shown.
//
// On a terminal it also keeps one status line under the log lines (course i of N, its progress,
// the time so far), redrawn in place; anywhere else only the plain lines are written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/StudyTask.h"
#include "platform/MainWindow.h"

class CConsoleWindow : public platform::IMessageTarget {
public:
    CConsoleWindow(CStudyTask& task, std::FILE* out, bool statusLine = false);

    // Any thread.
    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Any thread: wakes WaitAndDrain without a message (the worker ended, a signal came).
    void Wake();

    // Main thread: waits for a message or a wake-up (at most `timeout`), then prints new lines.
    void WaitAndDrain(std::chrono::milliseconds timeout);
    void Drain();
    // Main thread, once the run has ended: the last lines, and the status line taken away.
    void Finish();

    // The status line's text (code page 936) for a run at `progress` after `elapsed`.
    static std::string StatusText(const CRunProgress& progress, std::chrono::seconds elapsed);

private:
    // Writes the lines not yet shown, then (with `withStatus`) the status line under them.
    void Print(bool withStatus);
    // The characters that take the status line away (none when none is shown).
    std::string ClearStatus();

    CStudyTask& m_task;
    std::FILE* m_out;
    const bool m_bStatusLine;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::string m_strStatusShown; // what the status line shows now, empty when none
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_bPending = false;
};
