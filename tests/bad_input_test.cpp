// Every stage of a run meets broken answers: empty, cut, huge, malformed, NUL-holding, reset.
// Each run must give the line its stage gives for a page it cannot use (or, for an answer that did
// not arrive whole or that a NUL byte cut short, for a request that failed); never a crash, an
// endless loop or a success.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/CodePage.h"
#include "tests/support/ScriptedSite.h"

namespace {

using testsupport::ScriptedSite;

const std::string kStart = "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"v\">";
const std::string kMember = "会员姓名<span id=\"UserInfo1_LblName\">李四</span>";
const std::string kSelection = "请选择您要学习的课程<td class=\"cssSelectCourseMiddle\"><a href=\"./C.aspx?id=1\">c</a>";
const std::string kCourseDone = "<input name=percent value=\"100%\">";

struct Stage {
    const char* name;
    const char* request;
    std::string goodPage; // code page 936
    std::string marker;     // the marker a broken page loses
    std::string unusable;   // the line for a whole page it cannot use
    std::string notWhole;   // the line for an answer cut off by the connection
};

const Stage kStages[] = {
    {"start page", "GET /index.aspx", kStart, "__VIEWSTATE", "登录失败.请检查培训网站是否能打开",
     "登录失败，网络请求出错（页面不完整）"},
    {"login answer", "POST /index.aspx", kMember, "会员姓名", "登录失败.请检查培训网站是否能正常登录",
     "登录失败，网络请求出错（页面不完整）"},
    {"course list", "GET /Application/NetSchool/SelectCourse.aspx", kSelection, "请选择您要学习的课程",
     "获取课程失败，请检查培训网站是否能正常访问", "获取课程失败，网络请求出错（页面不完整）"},
    {"course page", "GET /Application/NetSchool/C.aspx?id=1", kCourseDone, "name=percent", "学习完毕",
     "无法打开课程页面（页面不完整），本课程学习中止"},
};

struct Breakage {
    const char* name;
    // The raw UTF-8 answer made from a stage's good page and marker.
    std::string (*make)(const std::string& goodUtf8, const std::string& markerUtf8);
    bool resetHalfway = false;
    bool whole = true; // false: the request fails, as a cut answer, rather than giving a useless page
};

const Breakage kBreakages[] = {
    {"cut inside the marker",
     [](const std::string& page, const std::string& marker) {
         return page.substr(0, page.find(marker) + marker.size() / 2);
     }},
    {"huge page without the marker",
     [](const std::string&, const std::string&) {
         std::string huge;
         while (huge.size() < 10 * 1024 * 1024)
             huge += "<p>\xE5\x9E\x83\xE5\x9C\xBE page text, no marker here</p>\n";
         return huge;
     }},
    {"malformed UTF-8 inside the marker",
     [](const std::string& page, const std::string& marker) {
         std::string broken = page;
         for (std::size_t at = broken.find(marker); at != std::string::npos; at = broken.find(marker, at + 1))
             broken.insert(at + 1, "\xC3\x28\xFF");
         return broken;
     }},
    {"NUL before the marker",
     [](const std::string& page, const std::string&) { return "x" + std::string(1, '\0') + page; }, false, false},
    {"reset mid-body",
     [](const std::string& page, const std::string&) {
         // Padding puts the marker in the half that never arrives.
         return std::string(4096, ' ') + "<p>" + std::string(4096, 'x') + page + std::string(4096, ' ');
     },
     true, false},
};

TEST(BadInput, EveryStageEndsWithItsLine) {
    for (const Stage& stage : kStages) {
        for (const Breakage& breakage : kBreakages) {
            SCOPED_TRACE(std::string(stage.name) + " / " + breakage.name);
            ScriptedSite site;
            site.Script("GET /index.aspx", {kStart});
            site.Script("POST /index.aspx", {kMember});
            site.Script("GET /Application/NetSchool/SelectCourse.aspx", {kSelection});
            site.Script("GET /Application/NetSchool/C.aspx?id=1", {kCourseDone});
            site.ScriptRaw(stage.request,
                           breakage.make(platform::Cp936ToUtf8(stage.goodPage), platform::Cp936ToUtf8(stage.marker)),
                           breakage.resetHalfway);
            site.Start();

            site.Task().Run();

            const std::vector<std::string> lines = site.Lines();
            const std::string& expected = breakage.whole ? stage.unusable : stage.notWhole;
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
            EXPECT_EQ(site.Task().m_bRunning.load(), 0);
            // A page the run could not use never counts as a finished course.
            EXPECT_EQ(site.Task().LastRunComplete(), breakage.whole && stage.unusable == "学习完毕");
        }
    }
}

} // namespace
