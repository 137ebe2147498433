/*
 * Builds the site's pages and script answers as UTF-8 strings from fixed templates. Head opens
 * each full page up to the end of its head element, and the function that called it adds the body
 * and the closing tags. Titles, member names and redirect targets are escaped here, so callers
 * pass them plain; view states, fingerprints, alerts and course ids go in as they are and must
 * already suit the place they land in. PlayerPage hands out the first tokens of a course, and
 * AjaxAnswer replaces two of them after a postback. Status codes and headers are left to the
 * caller.
 */
#include "tools/sitesim/SitePages.h"

#include "tools/sitesim/FormCodec.h"

namespace sitesim::detail {

namespace {

// Leaves the html element open for the caller to close. The title is escaped here, so passing an
// escaped one would show "&amp;amp;" in the source.
std::string Head(const std::string& title) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
           "<title>" +
           HtmlEncode(title) + "</title>\r\n</head>\r\n";
}

// StartPage and PlayerPage both call this inside their form, since a browser only posts fields
// that belong to the form.
std::string ViewStateField(const std::string& viewState) {
    return "<div>\r\n<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"" + viewState +
           "\">\r\n</div>\r\n";
}

// Every outcome but Completed reads as still in progress; Refused does not get this far, because
// AjaxAnswer returns before calling this.
const char* StatusText(const PostbackAnswer& answer) {
    if (answer.outcome == PostbackOutcome::Completed)
        return "本次学习已记录";
    return "正在学习，请稍候";
}

} // namespace

std::string StartPage(const std::string& viewState, const std::string& alert) {
    std::string page = Head("会计人员继续教育网络培训平台");
    page += "<body>\r\n<form name=\"form1\" method=\"post\" action=\"index.aspx\" id=\"form1\">\r\n";
    page += ViewStateField(viewState);
    // Control names hold a colon where the ids have an underscore, and the names are what a
    // browser posts. An image button is posted as its name with ".x" and ".y" added, the click's
    // coordinates, not under the bare name.
    page += R"html(<table id="Login1_tblLogin" class="cssLogin">
<tr><td>用户名：</td><td><input name="Login1:txtUserID" type="text" id="Login1_txtUserID" class="cssInput" /></td></tr>
<tr><td>密　码：</td><td><input name="Login1:txtPwd" type="password" id="Login1_txtPwd" class="cssInput" /></td></tr>
<tr><td colspan="2"><input type="image" name="Login1:IbtnLogin" id="Login1_IbtnLogin" src="images/login.gif" alt="登录" border="0" /></td></tr>
</table>
</form>
)html";
    // The text lands inside a JavaScript string, so it must hold no raw double quote, backslash or
    // line break. An empty one leaves the script out.
    if (!alert.empty())
        page += "<script language=\"javascript\" defer>alert(\"" + alert + "\");</script>\r\n";
    page += "</body>\r\n</html>\r\n";
    return page;
}

std::string MemberPage(const std::string& name) {
    std::string page = Head("会员中心");
    page += "<body>\r\n<table id=\"UserInfo1_tblInfo\" class=\"cssUserInfo\">\r\n"
            "<tr><td>会员姓名：</td><td><span id=\"UserInfo1_LblName\">" +
            HtmlEncode(name) + "</span></td></tr>\r\n</table>\r\n";
    page += "<a href=\"/Application/NetSchool/SelectCourse.aspx\">进入网络学校</a>\r\n</body>\r\n</html>\r\n";
    return page;
}

std::string SelectCoursePage(const std::vector<Course>& courses) {
    std::string page = Head("选择课程");
    page += "<body>\r\n<table class=\"cssSelectCourse\">\r\n"
            "<tr><td class=\"cssSelectCourseTitle\" colspan=\"3\">请选择您要学习的课程</td></tr>\r\n";
    bool any = false;
    for (const Course& course : courses) {
        // Unlisted courses do not count towards `any` either, so an account that has nothing else
        // gets the row saying there are no courses.
        if (!course.listed)
            continue;
        any = true;
        // The id keeps its own case in the link, while the title is escaped: "实务 & 案例" becomes "实务
        // &amp; 案例".
        page += "<tr><td class=\"cssSelectCourseLeft\">&nbsp;</td>"
                "<td class=\"cssSelectCourseMiddle\"><a href=\"./CourseStudy.aspx?CourseID=" +
                course.id + "\">" + HtmlEncode(course.title) +
                "</a></td><td class=\"cssSelectCourseRight\">&nbsp;</td></tr>\r\n";
    }
    if (!any)
        page += "<tr><td class=\"cssSelectCourseEmpty\" colspan=\"3\">当前没有需要培训的课程</td></tr>\r\n";
    page += "</table>\r\n</body>\r\n</html>\r\n";
    return page;
}

std::string CourseStudyPage(const Course& course) {
    // Written in the mixed case of the old page templates: the client has to lower the page first.
    std::string page = Head("课程学习");
    page += "<BODY>\r\n<FORM name=\"Form1\" method=\"post\" action=\"CourseStudy.aspx?CourseID=" + course.id +
            "\" id=\"Form1\">\r\n<TABLE class=\"cssCourseStudy\">\r\n";
    page += "<TR><TD>课程名称：</TD><TD>" + HtmlEncode(course.title) + "</TD></TR>\r\n";
    // The percent sign is part of the field's value, so a course at 40 shows "40%" and a reader
    // has to strip the sign. Name and type stand without quotes, so a search for a quoted name
    // finds nothing.
    page += "<TR><TD>学习进度：</TD><TD><input Name=Percent type=text value=\"" +
            std::to_string(course.percent) + "%\" readonly></TD></TR>\r\n";
    page += "<TR><TD colspan=2><a href=\"FlashPlay.aspx?CourseID=" + course.id + "&Mode=Study\">" +
            HtmlEncode(course.title) + "</a></TD></TR>\r\n";
    page += "</TABLE>\r\n</FORM>\r\n</BODY>\r\n</html>\r\n";
    return page;
}

std::string UnknownCoursePage() {
    return Head("课程学习") + "<body>\r\n<p>该课程不存在，或您没有选修该课程。</p>\r\n</body>\r\n</html>\r\n";
}

// The three tokens travel in different ways: the view state as a hidden field's value, both
// fingerprints as script statements. Their hidden fields start out empty, so a client that runs no
// scripts has to read the fingerprints from the script text.
std::string PlayerPage(const Course& course, const PlayerTokens& tokens) {
    std::string page = Head(course.title);
    page += "<body>\r\n<form name=\"Form1\" method=\"post\" action=\"FlashPlay.aspx?CourseID=" + course.id +
            "&amp;Mode=Study\" id=\"Form1\">\r\n";
    page += "<input type=\"hidden\" name=\"__EVENTTARGET\" id=\"__EVENTTARGET\" value=\"\" />\r\n"
            "<input type=\"hidden\" name=\"__EVENTARGUMENT\" id=\"__EVENTARGUMENT\" value=\"\" />\r\n";
    page += ViewStateField(tokens.viewState);
    page += R"html(<input type="hidden" name="__AJAXCALL" id="__AJAXCALL" value="" />
<input type="hidden" name="__CONTROL_FINGERPRINTS_AjaxPanel1" id="__CONTROL_FINGERPRINTS_AjaxPanel1" value="" />
<input type="hidden" name="__MAGICAJAX_SCRIPT_FINGERPRINTS" id="__MAGICAJAX_SCRIPT_FINGERPRINTS" value="" />
<script type="text/javascript" src="ajaxcallobject.js"></script>
<script type="text/javascript">
)html";
    // Must come after the hidden field it fills, because the script runs as soon as the browser
    // has parsed it.
    page += "document.forms[0][\"__MAGICAJAX_SCRIPT_FINGERPRINTS\"].value=\"" + tokens.scriptFingerprints +
            "\";\r\n</script>\r\n";
    page += "<div id=\"AjaxPanel1\">\r\n<span id=\"lblCourse\">" + HtmlEncode(course.title) + "</span>\r\n";
    // The status starts empty; AjaxAnswer later fills this span by its id, so the two must keep
    // the same "lblStatus".
    page += R"html(<span id="lblStatus"></span>
<a id="lnkInit" href="javascript:AJAXCbo.DoPostBack('lnkInit','')">开始学习</a>
<a id="lnkLoading" href="javascript:AJAXCbo.DoPostBack('lnkLoading','')">加载课件</a>
<input type="image" name="IbtnAffirm" id="IbtnAffirm" src="images/affirm.gif" alt="确认" border="0" />
</div>
<script type="text/javascript">
)html";
    page += "AJAXCbo.SetFingerprint(\"__CONTROL_FINGERPRINTS_AjaxPanel1\",\"" + tokens.controlFingerprints +
            "\");\r\n</script>\r\n</form>\r\n</body>\r\n</html>\r\n";
    return page;
}

// The answer is JavaScript for the open page, not HTML. A refusal carries no new tokens, only a
// message and a reload that fetches a fresh page.
std::string AjaxAnswer(const PostbackAnswer& answer) {
    if (answer.outcome == PostbackOutcome::Refused)
        return "alert(\"页面已过期，请重新打开课程！\");\r\nwindow.location.reload();\r\n";
    std::string script;
    // The next postback has to send these new values. The script fingerprints are not sent again,
    // so the client keeps those from PlayerPage.
    script += "AJAXCbo.SetField(\"__VIEWSTATE\",\"" + answer.tokens.viewState + "\");\r\n";
    script += "AJAXCbo.SetFingerprint(\"__CONTROL_FINGERPRINTS_AjaxPanel1\",\"" +
              answer.tokens.controlFingerprints + "\");\r\n";
    // The HTML comes first and the element's id second. Without the std::string, the first + would
    // try to add two pointers.
    script += std::string("AJAXCbo.SetHtmlOfElement(\"") + StatusText(answer) + "\",\"lblStatus\");\r\n";
    return script;
}

// Only the body of a redirect; the Location header, which browsers follow, is set separately and
// takes the address unescaped.
std::string ObjectMovedPage(const std::string& location) {
    return "<html><head><title>Object moved</title></head><body>\r\n<h2>Object moved to <a href=\"" +
           HtmlEncode(location) + "\">here</a>.</h2>\r\n</body></html>\r\n";
}

std::string NotFoundPage() {
    return Head("无法找到资源。") + "<body>\r\n<h1>“/”应用程序中的服务器错误。</h1>\r\n<h2>无法找到资源。</"
                                    "h2>\r\n</body>\r\n</html>\r\n";
}

// Shows the number alone, as in "HTTP 503", so any status works without a table of names.
std::string ErrorPage(int status) {
    const std::string code = std::to_string(status);
    return Head("服务器错误") + "<body>\r\n<h1>“/”应用程序中的服务器错误。</h1>\r\n<h2>HTTP " + code +
           "</h2>\r\n</body>\r\n</html>\r\n";
}

} // namespace sitesim::detail
