// The command-line program's stand-in for a main window.
//
// Workers post WM_STUDY_LOG to it from their own threads; Post() only counts the message and wakes
// the main thread, which drains the task's log in WaitAndDrain and prints each line as UTF-8.
// Merged or extra wake-ups do no harm: every drain takes all lines not yet shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "engine/StudyTask.h"
#include "platform/MainWindow.h"

class CConsoleWindow : public platform::IMessageTarget {
public:
    CConsoleWindow(CStudyTask& task, std::FILE* out);

    // Any thread.
    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Any thread: wakes WaitAndDrain without a message (the worker ended, a signal came).
    void Wake();

    // Main thread: waits for a message or a wake-up (at most `timeout`), then prints new lines.
    void WaitAndDrain(std::chrono::milliseconds timeout);
    void Drain();

private:
    CStudyTask& m_task;
    std::FILE* m_out;
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_bPending = false;
};
