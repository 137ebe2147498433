// Studying one course until the site reports it complete.
#include <cstdio>

#include "engine/CoursePage.h"
#include "engine/StudyTask.h"
#include "platform/MbcsText.h"

namespace {
constexpr int kComplete = 100;
}

void CStudyTask::StudyCourse(std::string coursePath) {
    try {
        for (;;) {
            std::string page = GetPage(coursePath, "");
            // An empty answer or the start page must not be reported as a finished course.
            if (page.empty()) {
                AddLog("无法打开课程页面，本课程学习中止");
                return;
            }
            platform::MbcsLowerInPlace(page);
            const CCoursePage course = ParseCoursePage(page);
            if (!course.hasProgress) {
                AddLog(course.isLoginPage ? "登录已失效，本课程学习中止" : "学习完毕");
                return;
            }

            char line[64];
            std::snprintf(line, sizeof line, "--------- 当前进度：%d%%", course.progress);
            AddLog(line);
            if (course.progress >= kComplete)
                return;

            // Without a player link a pass could never move the progress: stop instead of looping.
            if (!course.hasPlayer) {
                AddLog("未找到课程学习页面，本课程学习中止");
                return;
            }
            AddLog("正在学习：" + course.title);
            RunStudyPass(course.playerPath);
            AddLog(course.title + "学习完成");
        }
    } catch (const CStopRequested&) {
        throw;
    } catch (...) {
        // The next course follows; nothing of this one is kept.
    }
}
