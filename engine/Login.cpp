// Signing in through the training site's own ASP.NET login form on its start page.
#include "engine/RequestFailure.h"
#include "engine/StudyTask.h"
#include "platform/MbcsText.h"
#include "web/TextRoutines.h"

namespace {

constexpr char kLoginPath[] = "/index.aspx";
constexpr char kNoStartPage[] = "登录失败.请检查培训网站是否能打开";

} // namespace

bool CStudyTask::Login() {
    AddLog("正在登录，账号：" + m_strAccount);
    // The start page is what Login asks for: it is no sign of a lost sign-in here.
    m_bInLogin = true;
    struct LeaveLogin {
        bool& inLogin;
        ~LeaveLogin() { inLogin = false; }
    } leave{m_bInLogin};
    try {
        const std::string startPage = GetPage(kLoginPath, "");
        if (!platform::MbcsContains(startPage, "__VIEWSTATE")) {
            AddLog(kNoStartPage);
            return false;
        }
        const std::string viewState = ExtractBetween(startPage, "__VIEWSTATE\" value=\"", "\"");

        // The field names go out with their colons unescaped, as the site's own form posts them.
        const std::string body = "__VIEWSTATE=" + UrlEncode(viewState) + "&Login1:txtUserID=" +
                                 UrlEncode(m_strAccount) + "&Login1:txtPwd=" + UrlEncode(m_strPassword) +
                                 "&Login1:IbtnLogin.x=10&Login1:IbtnLogin.y=10";
        const std::string response = PostPage(kLoginPath, body, "");

        // A member page wins over an alert that happens to be on it too.
        if (platform::MbcsContains(response, "会员姓名")) {
            AddLog("登录成功，姓名：" + ExtractBetween(response, "<span id=\"UserInfo1_LblName\">", "</span>"));
            return true;
        }
        if (platform::MbcsContains(response, "defer>alert(")) {
            const std::string alert = ExtractBetween(response, "defer>alert(\"", "\");");
            AddLog(alert);
            const bool refused = platform::MbcsContains(alert, "帐号或密码有误");
            if (refused)
                m_bRefused = true;
            AddLog(refused ? "请修改账号或密码后再试" : "登录失败.请稍候再试");
            return false;
        }
        AddLog("登录失败.请检查培训网站是否能正常登录");
        return false;
    } catch (const CStopRequested&) {
        throw;
    } catch (const CRequestFailed& failed) {
        AddLog("登录失败，网络请求出错（" + DescribeFailure(failed.outcome) + "）");
        return false;
    } catch (...) {
        AddLog(kNoStartPage);
        return false;
    }
}
