// Reading the courses the signed-in account still has to take from the course-selection page.
#include "engine/RequestFailure.h"
#include "engine/StudyTask.h"
#include "platform/MbcsText.h"

namespace {

constexpr char kSelectionPath[] = "/Application/NetSchool/SelectCourse.aspx";
constexpr char kCourseDir[] = "/Application/NetSchool/";
constexpr std::string_view kLinkMarker = "cssSelectCourseMiddle\"><a href=\"./";

} // namespace

void CStudyTask::LoadCourses() {
    AddLog("正在获取课程信息");
    try {
        std::string page;
        for (;;) {
            try {
                page = GetPage(kSelectionPath, "");
                break;
            } catch (const CSignInLost&) {
                SignInAgain();
            }
        }
        if (!platform::MbcsContains(page, "请选择您要学习的课程")) {
            // Without this line a run that could not read the list would end in silence.
            AddLog("获取课程失败，请检查培训网站是否能正常访问");
            return;
        }
        m_bCoursesRead = true;
        if (!platform::MbcsContains(page, kLinkMarker)) {
            if (platform::MbcsContains(page, "当前没有需要培训的课程"))
                AddLog("当前没有需要培训的课程，请打开网站查看是否已经充值");
            return;
        }
        std::size_t pos = 0;
        for (;;) {
            const std::size_t marker = platform::MbcsFind(page, kLinkMarker, pos);
            if (marker == std::string::npos)
                break;
            const std::size_t target = marker + kLinkMarker.size();
            const std::size_t quote = platform::MbcsFind(page, "\"", target);
            if (quote == std::string::npos)
                break;
            m_courses.push_back(kCourseDir + page.substr(target, quote - target));
            pos = quote;
        }
        AddLog("获取课程完成");
    } catch (const CStopRequested&) {
        throw;
    } catch (const CRunEnded&) {
        throw;
    } catch (const CRequestFailed& failed) {
        AddLog("获取课程失败，网络请求出错（" + DescribeFailure(failed.outcome) + "）");
    } catch (...) {
        // Entries found so far stay; the run studies them.
    }
}
