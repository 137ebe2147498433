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
// - RequestStop (any thread) ends a run early: the request pause and a retry wait wake at once, a
//   transfer in flight is aborted within about a second, and Run returns. A stopped task never
//   runs again.
//
// A run rides out a flaky site: a request that fails for a passing reason is sent again (up to 3
// times, after 5, 15 and 45 s), a sign-in the site dropped is made again (up to 3 times a run), and
// a course whose progress stops moving is given up after 3 passes. Every run that signed in ends
// with a short summary, a handful of lines however many courses it had (engine/RunSummaryLines.h).
//
// All text is narrow, code page 936.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MainWindow.h"
#include "platform/Pause.h"
#include "web/HttpClient.h"

constexpr unsigned WM_STUDY_LOG = platform::APP_MESSAGE_FIRST + 1;

// Thrown by the page requests once a stop was requested; the stages let it through to Run.
struct CStopRequested {};
// Thrown by the page requests when a request failed for good: a failure that is not transient, or
// one that stayed after the retries. The stage that sent it logs its line.
struct CRequestFailed {
    RequestOutcome outcome;
};
// Thrown by the page requests outside Login when the site answers with its sign-in page.
struct CSignInLost {};
// Thrown when the run cannot go on (the sign-in could not be made again); Run sums up.
struct CRunEnded {};

class CRunLog;

// Where a run is, for a glance: course `course` of `courses` (1-based; 0 before the course list is
// read) at `percent` % (-1 until its page was read).
struct CRunProgress {
    int course = 0;
    int courses = 0;
    int percent = -1;
};

// How one course of a run ended.
struct CCourseResult {
    std::string path;     // the course entry
    std::string title;    // the player link's text as shown, once a course page was read; else empty
    bool finished = false; // the site reports 100 % or more, or the page has no progress field
    std::string reason;    // why it did not finish, for the summary
};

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

    // The stages of a run. Each logs its own progress and lets out no exception but CStopRequested
    // and CRunEnded. StudyCourse adds one entry to CourseResults().
    bool Login();
    void LoadCourses();
    void StudyCourse(std::string coursePath);
    void RunStudyPass(std::string playerPath);

    // Paced page requests: pause, resolve the path, request through m_http, convert to 936. A
    // request that did not work is retried when the cause is transient, then throws
    // CRequestFailed; outside Login, the site's sign-in page throws CSignInLost.
    std::string GetPage(const std::string& path, const std::string& referer);
    std::string PostPage(const std::string& path, const std::string& body, const std::string& referer);
    std::string MakeAbsoluteUrl(const std::string& path) const;

    void RequestStop();

    // Whether the last run got past the sign-in. Any thread: it turns true as soon as the site has
    // taken the password and stays so to the end of the run.
    bool LastRunSignedIn() const { return m_bSignedIn.load(); }
    // Whether the site refused the password in the last run ("帐号或密码有误"), at its sign-in or
    // at a sign-in made again. Read it once the run has ended.
    bool LastRunRefused() const { return m_bRefused.load(); }
    // Whether the last run read the course list and finished every course on it (an empty list
    // counts), without a stop. Read it once the run has ended.
    bool LastRunComplete() const { return m_bComplete.load(); }
    // The courses of the last run so far, in the order studied. Worker thread, or after the run.
    const std::vector<CCourseResult>& CourseResults() const { return m_results; }
    // Beside m_courses, entry for entry: each course's name as the course list shows it (its link
    // text, references decoded), empty where the list gave none. Worker thread, or after the run.
    const std::vector<std::string>& CourseNames() const { return m_courseNames; }
    // What course `index` of m_courses is called in log lines: the title its course page gave,
    // else its name on the course list, else its address.
    std::string CourseName(std::size_t index) const;
    // Where the current (or last) run is. Any thread.
    CRunProgress Progress() const { return {m_nCourse.load(), m_nCourses.load(), m_nPercent.load()}; }

    // Every run's lines also go to `log` (null: none). Set it before a run; it must outlive the
    // task's runs.
    void SetRunLog(CRunLog* log) { m_pRunLog = log; }

    static constexpr int MAX_RETRIES = 3;
    static constexpr int MAX_SIGN_INS_AGAIN = 3;
    static constexpr int MAX_PASSES_WITHOUT_PROGRESS = 3;
    // Course and player links longer than this are refused: libcurl 7.88 writes a broken Cookie
    // header for very long URLs, which loses the sign-in without a word.
    static constexpr std::size_t MAX_LINK_BYTES = 2048;

    // Test seams: the pause before every request (500 ms) and the wait before each retry (5, 15,
    // 45 s; the log still names those). The product never changes them.
    void SetRequestPauseForTesting(std::chrono::milliseconds pause) { m_pause = pause; }
    void SetRetryWaitForTesting(std::chrono::milliseconds wait) { m_retryWaitForTesting = wait; }

private:
    // Pauses, sends through `send`, and judges the answer as GetPage and PostPage promise.
    std::string RequestPage(const std::function<std::string()>& send);
    // Waits `wait`; throws CStopRequested when a stop comes first (or came before).
    void WaitUnlessStopped(std::chrono::milliseconds wait);
    void ThrowIfStopped() const;
    // After CSignInLost: signs in again with the same account, or logs why not and throws
    // CRunEnded.
    void SignInAgain();
    // The closing lines of a run that signed in.
    void LogSummary();

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bSignedIn{false};
    std::atomic<bool> m_bRefused{false};
    std::atomic<bool> m_bComplete{false};
    std::atomic<int> m_nCourse{0};
    std::atomic<int> m_nCourses{0};
    std::atomic<int> m_nPercent{-1};
    CRunLog* m_pRunLog = nullptr;
    bool m_bInLogin = false;     // Login's own requests may meet the sign-in page
    bool m_bCoursesRead = false; // the run read the course-selection page
    int m_nSignInsAgain = 0;
    std::vector<CCourseResult> m_results;
    std::vector<std::string> m_courseNames;
    std::chrono::milliseconds m_retryWaitForTesting{0};
    platform::CPause m_stopPause; // interrupted by RequestStop
    std::chrono::milliseconds m_pause{500};
};

// Entry of the study worker thread: runs the task given as `param` and returns 1.
unsigned StudyThreadProc(void* param);
