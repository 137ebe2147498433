// Reading the course list from canned selection pages.
#include <gtest/gtest.h>

#include "tests/support/ScriptedSite.h"

namespace {

using testsupport::ScriptedSite;

// Scripts are keyed by method and path as one string, the form in which the site also lists its
// requests.
const char kSelectionRequest[] = "GET /Application/NetSchool/SelectCourse.aspx";

// The scan keys on this exact run of class attribute and "./" target, so a change of spacing or
// quotes here would hide every link. The target goes in raw: an "&amp;" passed in stays an
// "&amp;".
std::string Link(const std::string& target) {
    return "<td class=\"cssSelectCourseMiddle\"><a href=\"./" + target + "\">课程</a></td>";
}

// One selection page with the addresses and log lines it must give.
struct DiscoveryCase {
    const char* name;
    std::string page;
    std::vector<std::string> courses;
    std::vector<std::string> lines; // after "正在获取课程信息"
};

class DiscoveryTable : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryTable, FindsCoursesInPageOrder) {
    const DiscoveryCase& c = GetParam();
    ScriptedSite site;
    // No sign-in is scripted, because LoadCourses is called directly and asks for this page alone.
    site.Script(kSelectionRequest, {c.page});
    site.Start();

    site.Task().LoadCourses();

    // Vector equality checks order and repeats as well as content, so duplicates must stay and
    // nothing may be sorted.
    EXPECT_EQ(site.Task().m_courses, c.courses);
    // One name beside each entry: Link() names every course "课程".
    EXPECT_EQ(site.Task().CourseNames(), std::vector<std::string>(c.courses.size(), "课程"));
    // The first line is logged whatever the page holds, so the cases list only what follows it.
    std::vector<std::string> expected = {"正在获取课程信息"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(site.Lines(), expected);
}

// This heading is what marks a page as the selection page: the same link without it gives no
// course and the failure line.
const std::string kTitle = "<h1>请选择您要学习的课程</h1>";

// Each "./" target is put under /Application/NetSchool/, so "A.aspx?id=1" becomes
// "/Application/NetSchool/A.aspx?id=1" and an empty target leaves the bare directory. Addresses
// keep "&amp;" undecoded, unlike names. A target whose quote never closes stops the scan but keeps
// the courses found before it. A titled page with neither links nor notice adds no further line.
INSTANTIATE_TEST_SUITE_P(
    Pages, DiscoveryTable,
    ::testing::Values(
        DiscoveryCase{"ThreeLinks",
                      kTitle + Link("A.aspx?id=1") + Link("B.aspx?id=2&amp;x=Y") + Link("C.aspx"),
                      {"/Application/NetSchool/A.aspx?id=1", "/Application/NetSchool/B.aspx?id=2&amp;x=Y",
                       "/Application/NetSchool/C.aspx"},
                      {"获取课程完成"}},
        DiscoveryCase{"DuplicateLinksStay",
                      kTitle + Link("A.aspx") + Link("A.aspx"),
                      {"/Application/NetSchool/A.aspx", "/Application/NetSchool/A.aspx"},
                      {"获取课程完成"}},
        DiscoveryCase{"EmptyTarget", kTitle + Link(""), {"/Application/NetSchool/"}, {"获取课程完成"}},
        DiscoveryCase{"UnclosedTargetEndsTheScan",
                      kTitle + Link("A.aspx") + "cssSelectCourseMiddle\"><a href=\"./B.aspx",
                      {"/Application/NetSchool/A.aspx"},
                      {"获取课程完成"}},
        DiscoveryCase{"NoCourses", kTitle + "当前没有需要培训的课程", {},
                      {"当前没有需要培训的课程，请打开网站查看是否已经充值"}},
        DiscoveryCase{"SelectionPageWithoutLinksOrNotice", kTitle, {}, {}},
        DiscoveryCase{"LinksOnAnotherPageAreIgnored", Link("A.aspx"), {},
                      {"获取课程失败，请检查培训网站是否能正常访问"}},
        DiscoveryCase{"EmptyPage", "", {}, {"获取课程失败，请检查培训网站是否能正常访问"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The link text is the course's name as the list shows it: references decoded, tags dropped,
// white space folded; empty when the link has no text or does not close before the next one.
TEST(CourseDiscovery, KeepsEachCoursesNameBesideIt) {
    const struct {
        const char* name;
        // It starts with the target and holds the closing quote itself, so a case can put
        // attributes or broken markup after it.
        std::string link; // what follows the link marker's "./"
        std::string courseName;
    } cases[] = {
        {"plain", "A.aspx\">会计基础</a>", "会计基础"},
        {"named references", "A.aspx\">&lt;税法&gt; &amp; &quot;实务&quot;&#39;</a>", "<税法> & \"实务\"'"},
        {"numeric references", "A.aspx\">第&#20108;讲&#x3001;&#X4E09;</a>", "第二讲、三"},
        {"white space and no-break spaces", "A.aspx\">\r\n  会计&nbsp;&nbsp;基础 \t</a>", "会计 基础"},
        {"tags inside", "A.aspx\"><span class=\"x\">会计</span><b>基础</b></a>", "会计基础"},
        {"attributes after the target", "A.aspx\" title=\"t\">会计</a>", "会计"},
        {"empty text", "A.aspx\"></a>", ""},
        {"no closing tag before the next link", "A.aspx\">会计", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSite site;
        // The link to B follows directly. In the last case the first closing tag after A's text is
        // therefore B's, and A's name must come out empty instead of running on into B's markup.
        site.Script(kSelectionRequest,
                    {kTitle + "<td class=\"cssSelectCourseMiddle\"><a href=\"./" + c.link + Link("B.aspx")});
        site.Start();

        site.Task().LoadCourses();

        // The target ends at its quote, so the address is the same in every case, whatever the
        // name turns out to be.
        EXPECT_EQ(site.Task().m_courses,
                  (std::vector<std::string>{"/Application/NetSchool/A.aspx", "/Application/NetSchool/B.aspx"}));
        // An unnamed course still takes a place as an empty string; without it B's name would
        // slide to index 0 and be shown for A.
        EXPECT_EQ(site.Task().CourseNames(), (std::vector<std::string>{c.courseName, "课程"}));
    }
}

// LoadCourses appends and does not clear m_courses first, so a caller that wants a fresh list must
// empty it. The one scripted page answers both requests.
TEST(CourseDiscovery, SecondCallAppendsTheSameEntriesAgain) {
    ScriptedSite site;
    site.Script(kSelectionRequest, {kTitle + Link("A.aspx")});
    site.Start();
    site.Task().LoadCourses();
    site.Task().LoadCourses();
    EXPECT_EQ(site.Task().m_courses,
              (std::vector<std::string>{"/Application/NetSchool/A.aspx", "/Application/NetSchool/A.aspx"}));
}

} // namespace
