// What a run calls its courses: the title the course page gave, else the name the course list
// showed (references decoded), else the course's address; in its study lines and its summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/ScriptedSite.h"

namespace {

using testsupport::ScriptedSite;

const std::string kStart = "<input name=\"__VIEWSTATE\" value=\"v\"><input name=\"Login1:txtUserID\">";
const std::string kMember = "会员姓名<span id=\"UserInfo1_LblName\">李四</span>";

std::string Link(const std::string& target, const std::string& text) {
    return "<td class=\"cssSelectCourseMiddle\"><a href=\"./" + target + "\">" + text + "</a></td>";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CourseNames, PageTitleThenListNameThenAddress) {
    ScriptedSite site;
    site.Script("GET /index.aspx", {kStart});
    site.Script("POST /index.aspx", {kMember});
    site.Script("GET /Application/NetSchool/SelectCourse.aspx",
                {"<h1>请选择您要学习的课程</h1>" + Link("C.aspx?id=1", "列表名&amp;一") +
                 Link("C.aspx?id=2", " 税法&#x2F;实务&nbsp;第&#20108;讲 ") + Link("C.aspx?id=3", "") +
                 Link("C.aspx?id=4", "<b>已学</b>")});
    // Course 1 shows its own title, with a reference of its own; its player is gone.
    site.Script("GET /Application/NetSchool/C.aspx?id=1",
                {"<input name=percent value=\"10%\"><a href=\"flashplay.aspx?id=1\">页面&amp;标题</a>"});
    // Courses 2 and 3 never show a page (404: not scripted); course 4 is done.
    site.Script("GET /Application/NetSchool/C.aspx?id=4", {"<input name=percent value=\"100%\">"});
    site.Start();

    site.Task().Run();
    const std::vector<std::string> lines = site.Lines();

    EXPECT_EQ(site.Task().CourseNames(),
              (std::vector<std::string>{"列表名&一", "税法/实务 第二讲", "", "已学"}));
    EXPECT_TRUE(Has(lines, "正在学习：页面&标题"));
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "学习结束：共 4 门课程，已完成 1 门，未完成 3 门",
                        "未完成：页面&标题（学习请求失败：HTTP 404）",
                        "未完成：税法/实务 第二讲（无法打开课程页面：HTTP 404）",
                        "未完成：/Application/NetSchool/C.aspx?id=3（无法打开课程页面：HTTP 404）",
                    }));
}

// A course page without a title for its player link: the study lines use the list's name.
TEST(CourseNames, StudyLinesFallBackToTheListName) {
    ScriptedSite site;
    site.Script("GET /index.aspx", {kStart});
    site.Script("POST /index.aspx", {kMember});
    site.Script("GET /Application/NetSchool/SelectCourse.aspx",
                {"请选择您要学习的课程" + Link("C.aspx?id=1", "会计 &lt;基础&gt;")});
    site.Script("GET /Application/NetSchool/C.aspx?id=1",
                {"<input name=percent value=\"10%\"><a href=\"flashplay.aspx?id=1\"></a>",
                 "<input name=percent value=\"100%\">"});
    site.Script("GET /flashplay.aspx?id=1", {"player"});
    site.Script("POST /flashplay.aspx?id=1", {"answer"});
    site.Start();

    site.Task().Run();
    const std::vector<std::string> lines = site.Lines();

    EXPECT_TRUE(Has(lines, "正在学习：会计 <基础>"));
    EXPECT_TRUE(Has(lines, "会计 <基础>学习完成"));
    EXPECT_EQ(lines.back(), "学习结束：共 1 门课程，已完成 1 门，未完成 0 门");
}

} // namespace
