#include "cli/ConsoleWindow.h"

#include "platform/CodePage.h"
#include "platform/Terminal.h"

namespace {
// Back to the start of the line and erase it: the status line is redrawn in place.
constexpr char kEraseLine[] = "\r\x1b[K";
} // namespace

CConsoleWindow::CConsoleWindow(CStudyTask& task, std::FILE* out, bool statusLine)
    : m_task(task), m_out(out), m_bStatusLine(statusLine) {}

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
    Print(m_bStatusLine);
}

void CConsoleWindow::Print(bool withStatus) {
    std::string lines;
    m_task.DrainLog([&lines](const std::string& line) {
        lines += platform::Cp936ToUtf8(line);
        lines += '\n';
    });
    const std::string status =
        withStatus ? StatusText(m_task.Progress(), std::chrono::duration_cast<std::chrono::seconds>(
                                                          std::chrono::steady_clock::now() - m_start))
                      : std::string();
    if (lines.empty() && status == m_strStatusShown)
        return;
    // One write: the status line taken away, the new lines, the new status line.
    std::string text = ClearStatus();
    text += lines;
    if (!status.empty()) {
        text += platform::Cp936ToUtf8(status);
        m_strStatusShown = status;
    }
    platform::WriteText(m_out, text);
}

void CConsoleWindow::Finish() {
    Print(false);
}

std::string CConsoleWindow::ClearStatus() {
    if (m_strStatusShown.empty())
        return {};
    m_strStatusShown.clear();
    return kEraseLine;
}

std::string CConsoleWindow::StatusText(const CRunProgress& progress, std::chrono::seconds elapsed) {
    const long long s = elapsed.count();
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    std::string text;
    if (progress.courses == 0) {
        text = "准备中";
    } else {
        text = "课程 " + std::to_string(progress.course) + "/" + std::to_string(progress.courses);
        if (progress.percent >= 0)
            text += " · " + std::to_string(progress.percent) + "%";
    }
    return text + " · 已用 " + clock;
}
