#include "engine/StudyTask.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/RunLog.h"
#include "engine/RunSummaryLines.h"
#include "engine/SiteSettings.h"
#include "platform/Clock.h"

CStudyTask::CStudyTask() : m_strSiteUrl(TRAINING_SITE_URL) { m_http.SetAbortFlag(&m_bStop); }

// Members go in reverse order; m_http's destructor deletes the cookie file. The front end has
// joined the worker before this runs.
CStudyTask::~CStudyTask() = default;

void CStudyTask::Run() {
    m_bRunning = 1;
    m_courses.clear();
    m_courseNames.clear();
    m_results.clear();
    m_bSignedIn = false;
    m_bRefused = false;
    m_bComplete = false;
    m_bCoursesRead = false;
    m_nSignInsAgain = 0;
    m_nCourse = 0;
    m_nCourses = 0;
    m_nPercent = -1;
    {
        std::lock_guard<std::mutex> hold(m_csLog);
        m_log.clear();
        m_nLogShown = 0;
    }
    if (m_pRunLog)
        m_pRunLog->BeginRun(m_strAccount, std::time(nullptr));
    bool stopped = false;
    bool ended = false;
    try {
        ThrowIfStopped();
        if (Login()) {
            m_bSignedIn = true;
            LoadCourses();
            m_nCourses = static_cast<int>(m_courses.size());
            // The count is read again before every course, as the list is a plain member.
            for (std::size_t i = 0; i < m_courses.size(); ++i) {
                m_nCourse = static_cast<int>(i + 1);
                m_nPercent = -1;
                StudyCourse(m_courses[i]);
            }
        }
    } catch (const CStopRequested&) {
        stopped = true;
    } catch (const CRunEnded&) {
        ended = true;
    }
    if (m_bSignedIn)
        LogSummary();
    if (stopped)
        AddLog("学习已停止");
    m_bComplete = m_bSignedIn && m_bCoursesRead && !stopped && !ended && m_results.size() == m_courses.size() &&
                  std::all_of(m_results.begin(), m_results.end(), [](const CCourseResult& r) { return r.finished; });
    m_bRunning = 0;
}

void CStudyTask::SignInAgain() {
    if (m_nSignInsAgain == MAX_SIGN_INS_AGAIN) {
        AddLog("登录多次失效，学习中止");
        throw CRunEnded{};
    }
    ++m_nSignInsAgain;
    AddLog("登录已失效，正在重新登录");
    if (!Login()) {
        AddLog("重新登录失败，学习中止");
        throw CRunEnded{};
    }
}

void CStudyTask::LogSummary() {
    if (!m_bCoursesRead) {
        AddLog("学习结束：未能获取课程列表");
        return;
    }
    // Courses the run never reached (it was stopped or ended early) did not finish either.
    std::vector<CCourseOutcome> outcomes(m_courses.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].name = CourseName(i);
        if (i < m_results.size()) {
            outcomes[i].state = m_results[i].finished ? CCourseOutcome::State::Finished
                                                      : CCourseOutcome::State::Unfinished;
            outcomes[i].reason = m_results[i].reason;
        }
    }
    for (std::string& line : RunSummaryLines(outcomes))
        AddLog(std::move(line));
}

std::string CStudyTask::CourseName(std::size_t index) const {
    if (index < m_results.size() && !m_results[index].title.empty())
        return m_results[index].title;
    if (index < m_courseNames.size() && !m_courseNames[index].empty())
        return m_courseNames[index];
    return index < m_courses.size() ? m_courses[index] : std::string();
}

void CStudyTask::AddLog(std::string text) {
    std::string line = StampLogLine(text);
    if (m_pRunLog)
        m_pRunLog->Append(line);
    {
        std::lock_guard<std::mutex> hold(m_csLog);
        m_log.push_back(std::move(line));
    }
    // Posted after the lock is released, so the receiver never waits on a worker holding it.
    platform::PostToMainWindow(WM_STUDY_LOG, 0, 0);
}

std::size_t CStudyTask::DrainLog(const std::function<void(const std::string& line)>& show) {
    std::lock_guard<std::mutex> hold(m_csLog);
    const auto count = static_cast<std::int32_t>(m_log.size());
    const std::int32_t first = m_nLogShown;
    for (std::int32_t i = first; i < count; ++i)
        show(m_log[static_cast<std::size_t>(i)]);
    m_nLogShown = count;
    return count > first ? static_cast<std::size_t>(count - first) : 0;
}

void CStudyTask::RequestStop() {
    m_bStop = true;
    m_stopPause.Interrupt();
}

void CStudyTask::WaitUnlessStopped(std::chrono::milliseconds wait) {
    if (m_stopPause.Wait(wait) || m_bStop)
        throw CStopRequested{};
}

void CStudyTask::ThrowIfStopped() const {
    if (m_bStop)
        throw CStopRequested{};
}

unsigned StudyThreadProc(void* param) {
    static_cast<CStudyTask*>(param)->Run();
    return 1;
}
