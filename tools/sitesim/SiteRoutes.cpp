/*
 * Turns each HTTP request into the page, redirect or script that the site state calls for. One
 * catch-all handler logs the request, has Answer() build the real response, lets a matching fault
 * spoil it, and records the resulting status. Answer() serves the start page without a session;
 * for paths that need a sign-in it looks up the session's account before a page function runs.
 * Page functions work on a copy of the account, and sign-ins, player tokens and progress change
 * only through SiteState calls.
 */
#include "tools/sitesim/SiteRoutes.h"

#include "tools/sitesim/FaultAnswers.h"
#include "tools/sitesim/FormCodec.h"
#include "tools/sitesim/SitePages.h"

#include <httplib.h>

namespace sitesim::detail {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kSessionCookie = "ASP.NET_SessionId";
constexpr const char* kStartPath = "/index.aspx";
constexpr const char* kMemberPath = "/Member/Default.aspx";
constexpr const char* kWrongCredentials = "帐号或密码有误，请重新输入！";

// What one request brings, decoded once.
struct Call {
    const httplib::Request& request;
    httplib::Response& response;
    std::string path; // decoded, lower case
    FormFields query;
    std::string sessionId;
};

void Redirect(Call& call, const std::string& location) {
    call.response.status = 302;
    call.response.set_header("Location", location);
    call.response.set_content(ObjectMovedPage(location), kHtml);
}

void Html(Call& call, const std::string& page) {
    call.response.status = 200;
    call.response.set_content(page, kHtml);
}

// Returns the first course whose id matches, or null. The pointer leads into `account`, so it must
// not outlive that object.
const Course* FindCourse(const Account& account, const std::string& courseId) {
    for (const Course& course : account.courses) {
        if (EqualsNoCase(course.id, courseId))
            return &course;
    }
    return nullptr;
}

std::string QueryCourseId(const Call& call) {
    return FindFieldNoCase(call.query, "CourseID").value_or("");
}

// Checks the view state and button first, then the credentials. Both failures answer 200 with a
// fresh login form, and only the second adds the alert. The posted view state is not used up, so a
// client may retry from the same page while SiteState still remembers it.
void OnLoginPost(Call& call, SiteState& state) {
    const FormFields form = DecodeForm(call.request.body);
    const std::optional<std::string> viewState = FindField(form, "__VIEWSTATE");
    // A post without a view state this site issued, or without the image button's click, fires no
    // login event: ASP.NET just renders the page again.
    if (!viewState || !state.WasLoginViewStateIssued(*viewState) || !FindField(form, "Login1:IbtnLogin.x")) {
        Html(call, StartPage(state.IssueLoginViewState()));
        return;
    }
    const std::optional<std::string> sessionId = state.SignIn(
        FindField(form, "Login1:txtUserID").value_or(""), FindField(form, "Login1:txtPwd").value_or(""));
    if (!sessionId) {
        Html(call, StartPage(state.IssueLoginViewState(), kWrongCredentials));
        return;
    }
    // The cookie travels on the redirect itself: a client that ignores cookies on a 302 reaches
    // the member page without a session and is sent back to the start.
    call.response.set_header("Set-Cookie",
                             std::string(kSessionCookie) + "=" + *sessionId + "; path=/; HttpOnly");
    Redirect(call, kMemberPath);
}

void OnPlayerPost(Call& call, SiteState& state, const Account& account) {
    const FormFields form = DecodeForm(call.request.body);
    PlayerPostback postback;
    postback.ajaxCall = FindField(form, "__AJAXCALL").value_or("") == "true";
    postback.eventTarget = FindField(form, "__EVENTTARGET").value_or("");
    postback.controlFingerprints = FindField(form, "__CONTROL_FINGERPRINTS_AjaxPanel1").value_or("");
    postback.scriptFingerprints = FindField(form, "__MAGICAJAX_SCRIPT_FINGERPRINTS").value_or("");
    postback.viewState = FindField(form, "__VIEWSTATE").value_or("");
    postback.imageCoordinates =
        FindField(form, "IbtnAffirm.x").has_value() && FindField(form, "IbtnAffirm.y").has_value();

    const std::string courseId = QueryCourseId(call);
    const std::optional<PostbackAnswer> answer = state.Postback(call.sessionId, courseId, postback);
    // Empty only when the session is gone, which can still happen here: another thread may expire
    // it after Answer() looked up the account.
    if (!answer) {
        Redirect(call, kStartPath);
        return;
    }
    if (postback.ajaxCall) {
        call.response.status = 200;
        call.response.set_content(AjaxAnswer(*answer), "text/plain; charset=utf-8");
        return;
    }
    // A plain postback renders the whole page again, which opens a new sequence.
    const Course* course = FindCourse(account, courseId);
    // Must follow Postback(), which resets the sequence for a non-AJAX call; opened earlier, the
    // new tokens would be lost.
    const std::optional<PlayerTokens> tokens = state.OpenPlayer(call.sessionId, courseId);
    Html(call, course && tokens ? PlayerPage(*course, *tokens) : UnknownCoursePage());
}

bool IsPlayerPath(const std::string& path) {
    // The course page links the player relatively; clients resolve it from the course page's
    // folder or, like the study engine, from the site root. Both reach the same page.
    return path == "/flashplay.aspx" || path == "/application/netschool/flashplay.aspx";
}

// Expects a request that NeedsSignIn() accepted. The two must cover the same paths, because a
// request that matches no branch here leaves the response unset. Any method but GET on a player
// path is treated as a postback.
void OnSignedInPage(Call& call, SiteState& state, const Account& account) {
    const std::string& path = call.path;
    const bool get = call.request.method == "GET";
    if (get && path == "/member/default.aspx") {
        Html(call, MemberPage(account.name));
    } else if (get && path == "/application/netschool/selectcourse.aspx") {
        Html(call, SelectCoursePage(account.courses));
    } else if (get && path == "/application/netschool/coursestudy.aspx") {
        const Course* course = FindCourse(account, QueryCourseId(call));
        Html(call, course ? CourseStudyPage(*course) : UnknownCoursePage());
    } else if (get && IsPlayerPath(path)) {
        const Course* course = FindCourse(account, QueryCourseId(call));
        // Each view of the player restarts the course's sequence, so tokens from an earlier view
        // in the same session stop working. Tokens exist only if the course was found, so `course`
        // is not null where they are used below.
        const std::optional<PlayerTokens> tokens =
            course ? state.OpenPlayer(call.sessionId, course->id) : std::nullopt;
        Html(call, tokens ? PlayerPage(*course, *tokens) : UnknownCoursePage());
    } else if (IsPlayerPath(path)) {
        OnPlayerPost(call, state, account);
    }
}

// Player paths need a session whatever the method, the other pages only for GET; a POST to one of
// those ends as a 404.
bool NeedsSignIn(const std::string& method, const std::string& path) {
    if (IsPlayerPath(path))
        return true;
    return method == "GET" &&
           (path == "/member/default.aspx" || path == "/application/netschool/selectcourse.aspx" ||
            path == "/application/netschool/coursestudy.aspx");
}

// The site's real answer to `request`.
void Answer(const httplib::Request& request, httplib::Response& response, SiteState& state) {
    // The query is whatever follows the first '?' of the raw target: in "/index.aspx?a=1" that is
    // at index 11, so "a=1" is decoded.
    const size_t question = request.target.find('?');
    Call call{request, response, ToLowerAscii(request.path),
              question == std::string::npos ? FormFields{} : DecodeForm(request.target.substr(question + 1)),
              CookieValue(request.get_header_value("Cookie"), kSessionCookie)};

    if (call.path == "/" || call.path == "/index.aspx") {
        if (request.method == "POST")
            OnLoginPost(call, state);
        else
            Html(call, StartPage(state.IssueLoginViewState()));
        return;
    }
    if (NeedsSignIn(request.method, call.path)) {
        const std::optional<Account> account = state.AccountOf(call.sessionId);
        if (!account)
            Redirect(call, kStartPath);
        else
            OnSignedInPage(call, state, *account);
        return;
    }
    response.status = 404;
    response.set_content(NotFoundPage(), kHtml);
}

} // namespace

// `path` is compared exactly, so it must already be lower case. The member page and unknown paths
// have no stage of their own and give Stage::Any.
Stage StageOf(const std::string& method, const std::string& path) {
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (path == "/" || path == kStartPath)
        return get ? Stage::StartPage : post ? Stage::LoginPost : Stage::Any;
    if (get && path == "/application/netschool/selectcourse.aspx")
        return Stage::CourseList;
    if (get && path == "/application/netschool/coursestudy.aspx")
        return Stage::CoursePage;
    if (IsPlayerPath(path))
        return get ? Stage::PlayerPage : post ? Stage::Postback : Stage::Any;
    return Stage::Any;
}

void InstallRoutes(httplib::Server& server, SiteState& state, FaultList& faults, OpenStreams& streams) {
    auto handler = [&state, &faults, &streams](const httplib::Request& request, httplib::Response& response) {
        // Logging comes first because it also runs the session countdown: a sign-in that expires
        // with this request must be gone before Answer() looks it up.
        const std::size_t number = state.NoteRequest(request.method + " " + request.target);
        // The real answer first: what it changes on the site stays changed, however it is spoiled.
        Answer(request, response, state);
        if (const std::optional<Fault> fault =
                faults.Take(StageOf(request.method, ToLowerAscii(request.path))))
            SpoilAnswer(*fault, request, response, streams);
        state.NoteAnswer(number, response.status);
    };
    // The pattern takes in every path, so requests for unknown pages are logged and can be spoiled
    // too.
    server.Get(".*", handler);
    server.Post(".*", handler);
}

} // namespace sitesim::detail
