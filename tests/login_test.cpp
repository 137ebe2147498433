// Signing in against canned start pages and login answers.
#include <gtest/gtest.h>

#include "tests/support/ScriptedSite.h"

namespace {

using testsupport::ScriptedSite;

// Login is run from start to finish against a site whose responses are scripted by method and
// path, and a test then compares its return value with the log lines, requests or form body it
// left behind. Answers are scripted before the site starts, and the account is set before Login,
// because the first log line quotes it. The table covers how the two pages are judged, and the
// separate tests cover request order, retries and form encoding. The retry test uses a bare
// CStudyTask instead of a scripted site.
const std::string kStartPage =
    "<form><input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"dDw+/x==\"></form>";
// Holds both the words 会员姓名 and the name span; the table shows that the words alone mean success,
// with an empty name in the log.
const std::string kMemberPage = "<td>会员姓名</td><span id=\"UserInfo1_LblName\">张三</span>";

struct LoginCase {
    const char* name;
    std::string startPage;
    std::string answer;
    bool expected;
    std::vector<std::string> lines; // after the first one
};

class LoginTable : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginTable, LogsTheOutcome) {
    const LoginCase& c = GetParam();
    ScriptedSite site;
    site.Script("GET /index.aspx", {c.startPage});
    // Scripted even for ForeignStartPage: if Login posted there anyway, it would receive the
    // member page and the expected false would fail.
    site.Script("POST /index.aspx", {c.answer});
    site.Start();
    site.Task().m_strAccount = "u1";

    EXPECT_EQ(site.Task().Login(), c.expected);

    std::vector<std::string> expected = {"正在登录，账号：u1"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(site.Lines(), expected);
}

// An alert's text is logged first, and the line after it depends on whether that text says
// 帐号或密码有误. An alert in single quotes yields an empty text, hence the expected "" line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoginTable,
    ::testing::Values(
        LoginCase{"MemberPage", kStartPage, kMemberPage, true, {"登录成功，姓名：张三"}},
        LoginCase{"MemberPageWithoutName", kStartPage, "会员姓名", true, {"登录成功，姓名："}},
        LoginCase{"MemberPageWinsOverAlert", kStartPage,
                  kMemberPage + "<script defer>alert(\"帐号或密码有误\");</script>", true, {"登录成功，姓名：张三"}},
        LoginCase{"WrongPassword", kStartPage,
                  "<script language=javascript defer>alert(\"您输入的帐号或密码有误，请重新输入\");</script>", false,
                  {"您输入的帐号或密码有误，请重新输入", "请修改账号或密码后再试"}},
        LoginCase{"OtherAlert", kStartPage, "<script defer>alert(\"系统维护中\");</script>", false,
                  {"系统维护中", "登录失败.请稍候再试"}},
        LoginCase{"AlertWithoutQuote", kStartPage, "<script defer>alert('x');</script>", false,
                  {"", "登录失败.请稍候再试"}},
        LoginCase{"NeitherMemberNorAlert", kStartPage, "<html>ok</html>", false,
                  {"登录失败.请检查培训网站是否能正常登录"}},
        LoginCase{"EmptyAnswer", kStartPage, "", false, {"登录失败.请检查培训网站是否能正常登录"}},
        LoginCase{"ForeignStartPage", "<html>not the site</html>", kMemberPage, false,
                  {"登录失败.请检查培训网站是否能打开"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Login, EmptyStartPageSendsOneRequestAndLogsTwoLines) {
    ScriptedSite site;
    site.Script("GET /index.aspx", {""});
    site.Start();
    site.Task().m_strAccount = "u1";

    EXPECT_FALSE(site.Task().Login());
    EXPECT_EQ(site.Lines(), (std::vector<std::string>{"正在登录，账号：u1", "登录失败.请检查培训网站是否能打开"}));
    // An empty body is an answer, not a network error, so there is no second GET and no POST.
    EXPECT_EQ(site.Requests(), std::vector<std::string>{"GET /index.aspx"});
}

TEST(Login, UnreachableSiteIsTriedAgainThenFailsAtTheStartPage) {
    CStudyTask task;
    task.SetRequestPauseForTesting(std::chrono::milliseconds(1));
    // Shortens the real waits only: the log below still announces 5, 15 and 45 seconds.
    task.SetRetryWaitForTesting(std::chrono::milliseconds(1));
    task.m_strSiteUrl = "http://127.0.0.1:1"; // nothing listens on port 1
    task.m_strAccount = "u1";
    EXPECT_FALSE(task.Login());
    std::vector<std::string> lines;
    for (const std::string& line : task.m_log)
        lines.push_back(testsupport::WithoutTimestamp(line));
    // Three announced retries follow the first attempt, so the start page is tried four times
    // before the last line gives the network error.
    EXPECT_EQ(lines, (std::vector<std::string>{"正在登录，账号：u1", "网络异常（无法连接），5 秒后重试（1/3）",
                                               "网络异常（无法连接），15 秒后重试（2/3）",
                                               "网络异常（无法连接），45 秒后重试（3/3）",
                                               "登录失败，网络请求出错（无法连接）"}));
}

TEST(Login, PostsTheFormWithEncodedValues) {
    ScriptedSite site;
    site.Script("GET /index.aspx", {kStartPage});
    site.Script("POST /index.aspx", {kMemberPage});
    site.Start();
    site.Task().m_strAccount = "a&b=c";
    // A space is sent as +, so a real + has to become %2B; 中 goes out as its two code page 936
    // bytes, %D6%D0.
    site.Task().m_strPassword = "p+q %r中";

    ASSERT_TRUE(site.Task().Login());
    // Compares the whole body, so field order counts too, and the colons in the field names stay
    // unescaped.
    EXPECT_EQ(site.BodyOf("POST /index.aspx"),
              "__VIEWSTATE=dDw%2B%2Fx%3D%3D&Login1:txtUserID=a%26b%3Dc&Login1:txtPwd=p%2Bq+%25r%D6%D0"
              "&Login1:IbtnLogin.x=10&Login1:IbtnLogin.y=10");
    EXPECT_EQ(site.Requests(), (std::vector<std::string>{"GET /index.aspx", "POST /index.aspx"}));
}

TEST(Login, ViewStateMentionedOnlyOutsideTheFieldPostsItEmpty) {
    ScriptedSite site;
    // The name appears but has no value to read. Login still goes on, unlike with
    // ForeignStartPage, where the name is absent.
    site.Script("GET /index.aspx", {"<!-- __VIEWSTATE disabled -->"});
    site.Script("POST /index.aspx", {kMemberPage});
    site.Start();
    site.Task().m_strAccount = "u";
    site.Task().m_strPassword = "p";

    ASSERT_TRUE(site.Task().Login());
    // rfind with position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(site.BodyOf("POST /index.aspx").rfind("__VIEWSTATE=&Login1:txtUserID=u&", 0), 0u);
}

} // namespace
