// CStudyTask: the one object that a front end and the study worker share.
//
// Threads:
// - The front end (UI thread) claims the task by setting m_bRunning to 1, writes m_strAccount and
//   m_strPassword, then starts a worker thread on StudyThreadProc. It joins that thread before it
//   destroys the task.
// - The worker runs Run(): Login, LoadCourses, then StudyCourse for every course. Only the worker
//   touches m_courses, m_http and m_strSiteUrl during a run. Run's last step sets m_bRunning to 0.
// - AddLog (any thread) appends a timestamped line to m_log under m_csLog, releases the lock, then
//   posts WM_STUDY_LOG to the registered main window (platform/MainWindow.h). The receiver drains
//   on its own thread with DrainLog. Neither side holds m_csLog while waiting for the other.
// - RequestStop (any thread) ends a run early: the request pause wakes at once, a transfer in
//   flight is aborted within about a second, and Run returns. A stopped task never runs again.
//
// All text is narrow, code page 936.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MainWindow.h"
#include "web/HttpClient.h"

constexpr unsigned WM_STUDY_LOG = platform::WM_APP + 1;

// Thrown by the page requests once a stop was requested; the stages let it through to Run.
struct CStopRequested {};

class CStudyTask {
public:
    CStudyTask();
    ~CStudyTask();
    CStudyTask(const CStudyTask&) = delete;
    CStudyTask& operator=(const CStudyTask&) = delete;

    std::atomic<std::int32_t> m_bRunning{0};
    std::string m_strAccount;
    std::string m_strPassword;
    std::vector<std::string> m_courses;
    std::vector<std::string> m_log;
    std::int32_t m_nLogShown = 0;
    CHttpClient m_http;
    std::string m_strSiteUrl;
    std::mutex m_csLog;

    // One whole study run on the calling thread.
    void Run();
    // Appends "[HH:MM:SS] " + text to m_log and posts WM_STUDY_LOG. Any thread.
    void AddLog(std::string text);

    // The receiver's side of WM_STUDY_LOG: under m_csLog, hands every line from m_nLogShown up to
    // the count read on entry to `show`, in order, then advances m_nLogShown. `show` runs with the
    // lock held and must not wait for the worker. Returns the number of lines shown.
    std::size_t DrainLog(const std::function<void(const std::string& line)>& show);

    // The stages of a run. Each logs its own progress and lets no exception but CStopRequested out.
    bool Login();
    void LoadCourses();
    void StudyCourse(std::string coursePath);
    void RunStudyPass(std::string playerPath);

    // Paced page requests: pause, resolve the path, request through m_http, convert to 936.
    std::string GetPage(const std::string& path, const std::string& referer);
    std::string PostPage(const std::string& path, const std::string& body, const std::string& referer);
    std::string MakeAbsoluteUrl(const std::string& path) const;

    void RequestStop();
    bool StopRequested() const { return m_bStop.load(); }

    // Whether the last run got past the sign-in. Read it once the run has ended.
    bool LastRunSignedIn() const { return m_bSignedIn.load(); }

    // Test seam: the pause before every request (500 ms). The product never changes it.
    void SetRequestPauseForTesting(std::chrono::milliseconds pause) { m_pause = pause; }

private:
    // Waits the request pause; throws CStopRequested when a stop comes first (or came before).
    void PauseBeforeRequest();
    void ThrowIfStopped() const;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bSignedIn{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    std::chrono::milliseconds m_pause{500};
};

// Entry of the study worker thread: runs the task given as `param` and returns 1.
unsigned StudyThreadProc(void* param);
