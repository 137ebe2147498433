// Studying one course until the site reports it complete.
#include <cstdio>

#include "engine/CoursePage.h"
#include "engine/RequestFailure.h"
#include "engine/StudyTask.h"
#include "platform/MbcsText.h"
#include "web/TextRoutines.h"

namespace {
constexpr int kComplete = 100;
}

void CStudyTask::StudyCourse(std::string coursePath) {
    const std::size_t index = m_results.size();
    m_results.push_back({coursePath, {}, false, {}});
    // Logs the line that ends the course unfinished and keeps the reason for the summary.
    auto giveUp = [this, index](const std::string& line, const std::string& reason) {
        if (!line.empty())
            AddLog(line);
        m_results[index].reason = reason;
    };

    bool inPass = false;
    try {
        if (coursePath.size() > MAX_LINK_BYTES) {
            giveUp("课程地址过长，本课程学习中止", "课程地址过长");
            return;
        }
        int progressBeforePass = 0;
        int passesWithoutProgress = 0;
        bool passDone = false; // a whole pass ran since the course page was last read
        for (;;) {
            try {
                std::string page = GetPage(coursePath, "");
                if (page.empty()) {
                    giveUp("无法打开课程页面，本课程学习中止", "无法打开课程页面");
                    return;
                }
                platform::MbcsLowerInPlace(page);
                const CCoursePage course = ParseCoursePage(page);
                page = std::string();
                if (!course.hasProgress) {
                    // A whole page of the site's that simply shows no progress: the course is over.
                    AddLog("学习完毕");
                    m_results[index].finished = true;
                    return;
                }
                m_results[index].title = HtmlToText(course.title);
                m_nPercent = course.progress;

                char line[64];
                std::snprintf(line, sizeof line, "--------- 当前进度：%d%%", course.progress);
                AddLog(line);
                if (course.progress >= kComplete) {
                    m_results[index].finished = true;
                    return;
                }
                if (passDone) {
                    passesWithoutProgress = course.progress > progressBeforePass ? 0 : passesWithoutProgress + 1;
                    passDone = false;
                }
                if (passesWithoutProgress == MAX_PASSES_WITHOUT_PROGRESS) {
                    giveUp("学习进度没有变化，本课程学习中止", "学习进度没有变化");
                    return;
                }

                // Without a player link a pass could never move the progress: stop instead of looping.
                if (!course.hasPlayer) {
                    giveUp("未找到课程学习页面，本课程学习中止", "未找到课程学习页面");
                    return;
                }
                if (course.playerPath.size() > MAX_LINK_BYTES) {
                    giveUp("课程学习页面地址过长，本课程学习中止", "课程学习页面地址过长");
                    return;
                }
                // Run's courses are m_courses in order; a course studied on its own has only its
                // page's title and its address.
                const bool listed = index < m_courses.size() && m_courses[index] == coursePath;
                const std::string& title = m_results[index].title;
                const std::string name = listed ? CourseName(index) : title.empty() ? coursePath : title;
                AddLog("正在学习：" + name);
                progressBeforePass = course.progress;
                inPass = true;
                RunStudyPass(course.playerPath);
                inPass = false;
                passDone = true;
                AddLog(name + "学习完成");
            } catch (const CSignInLost&) {
                // The pass that met it did not count; the course page is read again once signed in.
                inPass = false;
                SignInAgain();
            }
        }
    } catch (const CStopRequested&) {
        giveUp("", "学习已停止");
        throw;
    } catch (const CRunEnded&) {
        giveUp("", "登录已失效");
        throw;
    } catch (const CRequestFailed& failed) {
        const std::string cause = DescribeFailure(failed.outcome);
        if (inPass)
            giveUp("学习请求失败（" + cause + "），本课程学习中止", "学习请求失败：" + cause);
        else
            giveUp("无法打开课程页面（" + cause + "），本课程学习中止", "无法打开课程页面：" + cause);
    } catch (...) {
        // The next course follows; this one is reported unfinished.
        m_results[index].reason = "学习出错";
    }
}
