// Reading the courses the signed-in account still has to take from the course-selection page.
#include "engine/RequestFailure.h"
#include "engine/StudyTask.h"
#include "platform/MbcsText.h"
#include "web/TextRoutines.h"

namespace {

constexpr char kSelectionPath[] = "/Application/NetSchool/SelectCourse.aspx";
constexpr char kCourseDir[] = "/Application/NetSchool/";
constexpr std::string_view kLinkMarker = "cssSelectCourseMiddle\"><a href=\"./";

// The text of the link whose target closes at the start of `rest`: from the end of its tag to
// "</a>", as the page shows it. Empty when the link does not close before the next one begins.
std::string LinkText(std::string_view rest) {
    // Searched up to the next link only, so that the scan of a long list stays one pass.
    const std::string_view link = rest.substr(0, platform::MbcsFind(rest, kLinkMarker));
    const std::size_t tagEnd = platform::MbcsFind(link, ">");
    if (tagEnd == std::string_view::npos)
        return {};
    const std::size_t close = platform::MbcsFind(link, "</a>", tagEnd);
    if (close == std::string_view::npos)
        return {};
    return HtmlToText(link.substr(tagEnd + 1, close - tagEnd - 1));
}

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
        // Each search runs over what is left after the last link target, which starts on a
        // character boundary: a search from the page's start would walk it all again for every
        // link, and a list of thousands of courses would take seconds.
        std::string_view rest = page;
        for (;;) {
            const std::size_t marker = platform::MbcsFind(rest, kLinkMarker);
            if (marker == std::string_view::npos)
                break;
            const std::size_t target = marker + kLinkMarker.size();
            const std::size_t quote = platform::MbcsFind(rest, "\"", target);
            if (quote == std::string_view::npos)
                break;
            m_courses.push_back(kCourseDir + std::string(rest.substr(target, quote - target)));
            rest.remove_prefix(quote);
            m_courseNames.push_back(LinkText(rest));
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
