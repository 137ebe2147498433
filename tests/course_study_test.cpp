// Studying one course, and the study pass, against canned course and player pages.
#include <gtest/gtest.h>

#include "tests/support/ScriptedSite.h"

namespace {

using testsupport::ScriptedSite;

// The address has the form LoadCourses stores, with its letter case kept.
const char kCourse[] = "/Application/NetSchool/Course.aspx?ID=7";
const char kCourseRequest[] = "GET /Application/NetSchool/Course.aspx?ID=7";
// The course page is lower-cased before its link is read, so "FlashPlay.aspx?CourseID=7&Step=A" is
// requested in lower case. It is also requested from the site's root, not from the course's
// directory.
const char kPlayer[] = "GET /flashplay.aspx?courseid=7&step=a";
const char kPostback[] = "POST /flashplay.aspx?courseid=7&step=a";

// The mixed case of tags and names is deliberate: the page is recognised only if it is lower-cased
// before parsing.
std::string CoursePage(const std::string& percent) {
    return "<INPUT NAME=Percent value=\"" + percent + "%\">" +
           "<A HREF=\"FlashPlay.aspx?CourseID=7&Step=A\">会计基础</A>";
}

// The first postback takes its three values from this page. The view state sits in a hidden field
// here and contains "+", "/" and "=", which must be escaped when sent.
const std::string kPlayerPage = "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"vs+0/=\">"
                                "SetFingerprint(\"__CONTROL_FINGERPRINTS_AjaxPanel1\",\"CF0\");"
                                "f[\"__MAGICAJAX_SCRIPT_FINGERPRINTS\"].value=\"SF=+\";";

// Answers carry the view state as a quoted pair, not a hidden field, and have no script
// fingerprint.
std::string AjaxAnswer(const std::string& n) {
    return "x(\"__CONTROL_FINGERPRINTS_AjaxPanel1\",\"CF" + n + "\");y(\"__VIEWSTATE\",\"vs" + n + "\");";
}

// Progress is read before each pass, so 0 and 34 each start one and 100 ends the course. The
// padded " 34 " is logged as 34.
TEST(StudyCourse, RunsPassesUntilTheSiteReportsComplete) {
    ScriptedSite site;
    site.Script(kCourseRequest, {CoursePage("0"), CoursePage(" 34 "), CoursePage("100")});
    site.Script(kPlayer, {kPlayerPage});
    // Two passes send six postbacks; once these three answers are used up, the last one is given
    // again.
    site.Script(kPostback, {AjaxAnswer("1"), AjaxAnswer("2"), AjaxAnswer("3")});
    site.Start();

    site.Task().StudyCourse(kCourse);

    EXPECT_EQ(site.Lines(), (std::vector<std::string>{
                                "--------- 当前进度：0%", "正在学习：会计基础", "会计基础学习完成",
                                "--------- 当前进度：34%", "正在学习：会计基础", "会计基础学习完成",
                                "--------- 当前进度：100%"}));
    // One pass is five requests: course page, player page and three postbacks. Two passes and the
    // final reading make 11.
    const std::vector<std::string> pass = {kCourseRequest, kPlayer, kPostback, kPostback, kPostback};
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back(kCourseRequest);
    EXPECT_EQ(site.Requests(), expected);
}

TEST(StudyCourse, PostbacksCarryTheValuesOfThePreviousAnswer) {
    ScriptedSite site;
    site.Script(kCourseRequest, {CoursePage("0"), CoursePage("100")});
    site.Script(kPlayer, {kPlayerPage});
    // The middle answer has no values, to show what the third postback sends then.
    site.Script(kPostback, {AjaxAnswer("1"), "<no values>", AjaxAnswer("3")});
    site.Start();

    site.Task().StudyCourse(kCourse);

    const std::string head = "__AJAXCALL=true&__EVENTARGUMENT=&__EVENTTARGET=";
    // The view state is percent-encoded, "vs+0/=" becoming "vs%2B0%2F%3D", while the script
    // fingerprint goes out as it was read, "SF=+".
    EXPECT_EQ(site.BodyOf(kPostback, 0), head + "lnkInit&__CONTROL_FINGERPRINTS_AjaxPanel1=CF0"
                                                "&__MAGICAJAX_SCRIPT_FINGERPRINTS=SF=+&__VIEWSTATE=vs%2B0%2F%3D");
    // View state and control fingerprint now come from the first answer; the script fingerprint is
    // still the player page's, as no answer brings a new one.
    EXPECT_EQ(site.BodyOf(kPostback, 1), head + "lnkLoading&__CONTROL_FINGERPRINTS_AjaxPanel1=CF1"
                                                "&__MAGICAJAX_SCRIPT_FINGERPRINTS=SF=+&__VIEWSTATE=vs1");
    // The second answer carried nothing: the fields go out empty, not with the older values.
    EXPECT_EQ(site.BodyOf(kPostback, 2), head + "IbtnAffirm&__CONTROL_FINGERPRINTS_AjaxPanel1="
                                                "&__MAGICAJAX_SCRIPT_FINGERPRINTS=SF=+&__VIEWSTATE="
                                                "&IbtnAffirm.x=10&IbtnAffirm.y=10");
}

// An empty player page does not break off the pass: the fields are sent empty and all three
// postbacks still go out.
TEST(StudyCourse, PlayerPageWithoutValuesStillSendsAllPostbacks) {
    ScriptedSite site;
    site.Script(kCourseRequest, {CoursePage("0"), CoursePage("100")});
    site.Script(kPlayer, {""});
    site.Script(kPostback, {"<ajax viewstate as hidden field: __VIEWSTATE\" value=\"zz\">"});
    site.Start();

    site.Task().StudyCourse(kCourse);

    EXPECT_EQ(site.BodyOf(kPostback, 0), "__AJAXCALL=true&__EVENTARGUMENT=&__EVENTTARGET=lnkInit"
                                         "&__CONTROL_FINGERPRINTS_AjaxPanel1=&__MAGICAJAX_SCRIPT_FINGERPRINTS="
                                         "&__VIEWSTATE=");
    // The hidden-field form is read from the player page only, so "zz" in an answer must not reach
    // the next postback.
    EXPECT_EQ(site.BodyOf(kPostback, 1).find("__VIEWSTATE=zz"), std::string::npos);
    EXPECT_EQ(site.Lines().back(), "--------- 当前进度：100%");
    EXPECT_EQ(site.Requests(), (std::vector<std::string>{kCourseRequest, kPlayer, kPostback, kPostback, kPostback,
                                                         kCourseRequest}));
}

struct EndingCase {
    const char* name;
    std::string page;
    std::vector<std::string> lines;
};

class CourseEndings : public ::testing::TestWithParam<EndingCase> {};

// The single request proves that neither the player page nor a postback was asked for.
TEST_P(CourseEndings, EndWithoutAPass) {
    ScriptedSite site;
    site.Script(kCourseRequest, {GetParam().page});
    site.Start();

    site.Task().StudyCourse(kCourse);

    EXPECT_EQ(site.Lines(), GetParam().lines);
    EXPECT_EQ(site.Requests(), std::vector<std::string>{kCourseRequest});
}

// Any progress from 100 up counts as complete, and 150 is logged unchanged. A page with text but
// no progress field means the course is over, whereas a blank one means it could not be opened.
// Below 100 without a player link, the course is given up.
INSTANTIATE_TEST_SUITE_P(
    Pages, CourseEndings,
    ::testing::Values(
        EndingCase{"AlreadyComplete", CoursePage("100"), {"--------- 当前进度：100%"}},
        EndingCase{"BeyondComplete", CoursePage("150"), {"--------- 当前进度：150%"}},
        EndingCase{"NoProgressField", "<html>课程已结束</html>", {"学习完毕"}},
        EndingCase{"EmptyPage", "", {"无法打开课程页面，本课程学习中止"}},
        EndingCase{"WhiteSpaceOnly", " \r\n ", {"无法打开课程页面，本课程学习中止"}},
        EndingCase{"BelowCompleteWithoutPlayer", "<input name=percent value=\"20%\">",
                   {"--------- 当前进度：20%", "未找到课程学习页面，本课程学习中止"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StudyCourse, RealNotFoundPageOfTheSiteEndsTheCourse) {
    ScriptedSite site; // nothing scripted: the site answers 404 with an empty body
    site.Start();
    site.Task().StudyCourse(kCourse);
    EXPECT_EQ(site.Lines(), std::vector<std::string>{"无法打开课程页面（HTTP 404），本课程学习中止"});
    EXPECT_EQ(site.Requests(), std::vector<std::string>{kCourseRequest}) << "a 404 is not tried again";
    // A course that could not be opened still leaves a result, marked unfinished, so the summary
    // can count it.
    ASSERT_EQ(site.Task().CourseResults().size(), 1u);
    EXPECT_FALSE(site.Task().CourseResults()[0].finished);
}

} // namespace
