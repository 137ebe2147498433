#include "cli/ConsoleWindow.h"

#include "platform/CodePage.h"

CConsoleWindow::CConsoleWindow(CStudyTask& task, std::FILE* out) : m_task(task), m_out(out) {}

void CConsoleWindow::Post(unsigned msg, std::uintptr_t, std::intptr_t) {
    if (msg == WM_STUDY_LOG)
        Wake();
}

void CConsoleWindow::Wake() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bPending = true;
    }
    m_signal.notify_one();
}

void CConsoleWindow::WaitAndDrain(std::chrono::milliseconds timeout) {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_signal.wait_for(hold, timeout, [this] { return m_bPending; });
        m_bPending = false;
    }
    Drain();
}

void CConsoleWindow::Drain() {
    m_task.DrainLog([this](const std::string& line) {
        const std::string utf8 = platform::Cp936ToUtf8(line);
        std::fwrite(utf8.data(), 1, utf8.size(), m_out);
        std::fputc('\n', m_out);
    });
    std::fflush(m_out);
}
