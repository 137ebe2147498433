// The simulated training site, spoken to over HTTP the way a browser would: sign-in, the pages that
// need it, the player's postback sequence and the expiry of a sign-in.
//
// This file is compiled with a GBK execution character set; the site speaks UTF-8, so every
// expected page text is a u8 literal.
#include "tools/sitesim/SiteSim.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;

// In C++20 a u8 literal is made of char8_t, which does not convert to std::string. Copying element
// by element keeps the UTF-8 bytes as they are, whatever the execution character set.
std::string U8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

// Cuts out what lies between the first start marker and the nearest end marker after it. An empty
// result means either marker is missing or the value itself is empty; the callers cannot tell
// these apart, so the tests check for emptiness where it matters.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return std::string();
    // The search resumes behind the start marker because the markers used here contain quotes
    // themselves, and the end marker is a quote. Starting at from would stop inside the start
    // marker.
    const size_t to = text.find(end, from + start.size());
    if (to == std::string::npos)
        return std::string();
    return text.substr(from + start.size(), to - from - start.size());
}

// Percent-encodes each byte outside the unreserved set, so a view state survives the form body: a
// raw '+' would be decoded as a space, while "%2B" comes back as '+'. A space is written as "%20".
std::string FormEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Plain char may be signed. Without the cast a byte of a Chinese character could be
        // negative, which std::isalnum does not accept and which would index kHex out of range.
        // Byte 0xE6 gives 14 and 6, hence "%E6".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The parts of an HTTP answer that the tests look at. Status -1 means no answer arrived at all; a
// header that is absent leaves its field empty.
struct Reply {
    int status = -1;
    std::string location;
    std::string setCookie;
    std::string contentType;
    std::string body;
};

// The values a player page or an AJAX answer hands on to the next postback.
struct PlayerValues {
    std::string controlFingerprints;
    std::string scriptFingerprints;
    std::string viewState;
};

// The player's address in the lower case the study engine uses. Progress made through it is read
// back under the course id KJ2017001.
constexpr const char* kPlayer001 = "/flashplay.aspx?courseid=kj2017001&mode=study";

class SiteSimTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so sessions, progress, faults and the request
    // log do not carry over between tests. Derived fixtures use the parameter to run the same
    // helpers against a differently configured site.
    explicit SiteSimTest(sitesim::Options options = sitesim::DemoOptions()) : m_site(std::move(options)) {}

    void SetUp() override {
        // The site must be serving before Port() is read for the client below. If the start fails,
        // the fatal assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(m_site.Start(0));
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_site.Port());
        // Every request is bounded, so a site that stops answering fails the test instead of hanging it.
        m_client->set_connection_timeout(5s);
        m_client->set_read_timeout(10s);
        m_client->set_write_timeout(10s);
    }

    // The single path for the fixture's requests. It adds the cookie held in m_cookie but never
    // stores one from an answer; that is left to SignIn or the test. Redirects are not followed,
    // which is httplib's default, so a 302 reaches the test as it was sent. The body is ignored
    // for a GET.
    Reply Send(const std::string& method, const std::string& target, const std::string& body = {}) {
        httplib::Headers headers;
        if (!m_cookie.empty())
            headers.emplace("Cookie", m_cookie);
        httplib::Result result =
            method == "GET" ? m_client->Get(target, headers)
                            : m_client->Post(target, headers, body, "application/x-www-form-urlencoded");
        Reply reply;
        // A failed or timed-out request has no response to read. Returning the default Reply lets
        // the caller's status check fail with -1 instead of dereferencing an empty result.
        if (!result)
            return reply;
        reply.status = result->status;
        reply.location = result->get_header_value("Location");
        reply.setCookie = result->get_header_value("Set-Cookie");
        reply.contentType = result->get_header_value("Content-Type");
        reply.body = result->body;
        return reply;
    }
    Reply Get(const std::string& target) { return Send("GET", target); }
    Reply Post(const std::string& target, const std::string& body) { return Send("POST", target, body); }

    // Costs one GET, so a sign-in appears in the request log as two requests.
    std::string StartViewState() { return Between(Get("/index.aspx").body, "__VIEWSTATE\" value=\"", "\""); }

    // Posts the login form exactly as the study engine builds it: raw colons in the field names.
    Reply PostLogin(const std::string& viewState, std::string_view userId, std::string_view password) {
        // Only the values are encoded. The .x and .y fields are how a browser reports a click on
        // an image button.
        return Post("/index.aspx", "__VIEWSTATE=" + FormEncode(viewState) + "&Login1:txtUserID=" +
                                       FormEncode(userId) + "&Login1:txtPwd=" + FormEncode(password) +
                                       "&Login1:IbtnLogin.x=10&Login1:IbtnLogin.y=10");
    }

    // Signs in and keeps the session cookie for the following requests.
    void SignIn(std::string_view userId = "demo", std::string_view password = "demo123") {
        const Reply reply = PostLogin(StartViewState(), userId, password);
        ASSERT_EQ(302, reply.status);
        // A Cookie header takes just the name and value, so "ASP.NET_SessionId=abc; path=/;
        // HttpOnly" is cut to "ASP.NET_SessionId=abc". A missing Set-Cookie header gives an empty
        // string, which the assertion below catches.
        m_cookie = reply.setCookie.substr(0, reply.setCookie.find(';'));
        ASSERT_FALSE(m_cookie.empty());
    }

    // Starts a sequence: loads the page and cuts out the three values that the first postback must
    // send. If the site answers with something else, such as a redirect, they come back empty.
    PlayerValues OpenPlayer(const std::string& player) {
        const std::string page = Get(player).body;
        return {Between(page, "__CONTROL_FINGERPRINTS_AjaxPanel1\",\"", "\""),
                Between(page, "__MAGICAJAX_SCRIPT_FINGERPRINTS\"].value=\"", "\""),
                Between(page, "__VIEWSTATE\" value=\"", "\"")};
    }

    // Sends one step of the sequence, which runs lnkInit, lnkLoading, IbtnAffirm. The view state
    // is encoded, and the fingerprints go out as they were cut from the page. With ajax false the
    // __AJAXCALL field is still present but empty. The coordinates belong to IbtnAffirm, the image
    // button that completes a pass.
    Reply Postback(const std::string& player, const std::string& target, const PlayerValues& values,
                   bool coordinates = false, bool ajax = true) {
        std::string body = std::string("__AJAXCALL=") + (ajax ? "true" : "") +
                           "&__EVENTARGUMENT=&__EVENTTARGET=" + target +
                           "&__CONTROL_FINGERPRINTS_AjaxPanel1=" + values.controlFingerprints +
                           "&__MAGICAJAX_SCRIPT_FINGERPRINTS=" + values.scriptFingerprints +
                           "&__VIEWSTATE=" + FormEncode(values.viewState);
        if (coordinates)
            body += "&IbtnAffirm.x=10&IbtnAffirm.y=10";
        return Post(player, body);
    }

    // What an AJAX answer carries forward; the script fingerprints stay those of the page.
    static PlayerValues Carry(const Reply& answer, const PlayerValues& before) {
        // An AJAX answer writes the view state as a quoted script argument, not as the hidden
        // input of a full page, so the marker differs from the one in OpenPlayer. A refused step
        // has no such values, and the result then holds empty strings.
        return {Between(answer.body, "__CONTROL_FINGERPRINTS_AjaxPanel1\",\"", "\""),
                before.scriptFingerprints, Between(answer.body, "__VIEWSTATE\",\"", "\"")};
    }

    // One complete pass as the study engine makes it; checks that every answer hands on fresh values.
    void RunPass(const std::string& player) {
        // The values are checked first because Between reports a changed page layout only as an
        // empty string. RunPass does not look at the progress; the callers do, since a site may
        // accept a pass and still add nothing.
        const PlayerValues page = OpenPlayer(player);
        ASSERT_FALSE(page.viewState.empty());
        ASSERT_FALSE(page.controlFingerprints.empty());
        ASSERT_FALSE(page.scriptFingerprints.empty());
        // Each step sends what the step before handed on. The comparisons matter because a site
        // that repeated its old values would let a client get away with never updating them.
        const PlayerValues afterInit = Carry(Postback(player, "lnkInit", page), page);
        EXPECT_FALSE(afterInit.viewState.empty());
        EXPECT_NE(page.viewState, afterInit.viewState);
        EXPECT_NE(page.controlFingerprints, afterInit.controlFingerprints);
        const PlayerValues afterLoading = Carry(Postback(player, "lnkLoading", afterInit), afterInit);
        EXPECT_FALSE(afterLoading.viewState.empty());
        EXPECT_NE(afterInit.viewState, afterLoading.viewState);
        // Nothing is carried on from this answer: the next pass opens the player again and starts
        // with new values.
        EXPECT_EQ(200, Postback(player, "IbtnAffirm", afterLoading, true).status);
    }

    // Members are destroyed in reverse order, so the client goes before the site it is connected
    // to.
    sitesim::SiteSimulator m_site;
    std::unique_ptr<httplib::Client> m_client;
    // Holds "name=value" as the Cookie header wants it; empty means that no cookie is sent.
    std::string m_cookie;
};

TEST_F(SiteSimTest, StartPageOffersLoginFormWithViewStateThatNeedsEncoding) {
    const Reply reply = Get("/index.aspx");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("text/html; charset=utf-8", reply.contentType);
    EXPECT_TRUE(
        Contains(reply.body, "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\""));
    EXPECT_TRUE(Contains(reply.body, "name=\"Login1:txtUserID\""));
    EXPECT_TRUE(Contains(reply.body, "name=\"Login1:txtPwd\""));
    EXPECT_TRUE(Contains(reply.body, "name=\"Login1:IbtnLogin\""));

    const std::string viewState = Between(reply.body, "__VIEWSTATE\" value=\"", "\"");
    // These three characters change meaning or may be misread in a form body. A view state with
    // each of them makes a client that forgets to encode it fail here and not only on a real site.
    for (const char c : {'+', '/', '='})
        EXPECT_NE(std::string::npos, viewState.find(c)) << viewState << " lacks " << c;
}

TEST_F(SiteSimTest, SignInSetsSessionCookieAndRedirectsToMemberPage) {
    const Reply reply = PostLogin(StartViewState(), "demo", "demo123");
    EXPECT_EQ(302, reply.status);
    EXPECT_EQ("/Member/Default.aspx", reply.location);
    // Position 0 means that the header begins with the session cookie's name; merely containing it
    // is not enough.
    EXPECT_EQ(0u, reply.setCookie.find("ASP.NET_SessionId=")) << reply.setCookie;
    EXPECT_TRUE(Contains(reply.setCookie, "; path=/; HttpOnly")) << reply.setCookie;

    // The cookie is taken by hand, so that the header checked above is the very one that opens the
    // member page.
    m_cookie = reply.setCookie.substr(0, reply.setCookie.find(';'));
    const Reply member = Get(reply.location);
    EXPECT_EQ(200, member.status);
    EXPECT_TRUE(Contains(member.body, U8(u8"会员姓名")));
    EXPECT_TRUE(Contains(member.body, U8(u8"<span id=\"UserInfo1_LblName\">张晓明</span>")));
}

TEST_F(SiteSimTest, RefusedSignInsSetNoCookie) {
    const std::string alert =
        U8(u8"<script language=\"javascript\" defer>alert(\"帐号或密码有误，请重新输入！\");</script>");
    struct Case {
        const char* name;
        bool issuedViewState;
        const char* userId;
        const char* password;
        bool alerts;
    };
    // The last case has the right account and password, so the view state alone must be what
    // refuses it. It gets the start page without the alert, which is kept for wrong credentials.
    const Case cases[] = {
        {"wrong password", true, "demo", "demo124", true},
        {"unknown account", true, "nobody", "demo123", true},
        {"empty fields", true, "", "", true},
        {"view state the site never issued", false, "demo", "demo123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string viewState = c.issuedViewState ? StartViewState() : "/wEPDwUKMTIzNDU2Nzg5MA==";
        const Reply reply = PostLogin(viewState, c.userId, c.password);
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ("", reply.setCookie);
        EXPECT_FALSE(Contains(reply.body, U8(u8"会员姓名")));
        // Comparing with the flag also checks that the alert is absent where none is expected.
        EXPECT_EQ(c.alerts, Contains(reply.body, alert));
        // Either way the start page comes back, ready for another try.
        EXPECT_TRUE(Contains(reply.body, "__VIEWSTATE\" value=\""));
    }
    EXPECT_EQ(302, Get("/Application/NetSchool/SelectCourse.aspx").status);
}

TEST_F(SiteSimTest, PagesBehindSignInRedirectToStartPage) {
    const char* targets[] = {"/Member/Default.aspx", "/Application/NetSchool/SelectCourse.aspx",
                             "/Application/NetSchool/CourseStudy.aspx?CourseID=KJ2017001", kPlayer001};
    // No cookie and an unknown session id must be treated alike: both count as not signed in.
    for (const std::string cookie : {"", "ASP.NET_SessionId=notasessionthesiteissued"}) {
        m_cookie = cookie;
        for (const char* target : targets) {
            SCOPED_TRACE(std::string(target) + " with cookie '" + cookie + "'");
            const Reply reply = Get(target);
            EXPECT_EQ(302, reply.status);
            EXPECT_EQ("/index.aspx", reply.location);
        }
        // Empty values are enough, as the expected answer is the sign-in redirect and not a step
        // of the sequence.
        const Reply postback = Postback(kPlayer001, "lnkInit", {});
        EXPECT_EQ(302, postback.status);
        EXPECT_EQ("/index.aspx", postback.location);
    }
}

TEST_F(SiteSimTest, CourseListLinksEveryListedCourseInOrder) {
    SignIn();
    const Reply reply = Get("/Application/NetSchool/SelectCourse.aspx");
    EXPECT_EQ(200, reply.status);
    EXPECT_TRUE(Contains(reply.body, U8(u8"请选择您要学习的课程")));
    EXPECT_FALSE(Contains(reply.body, U8(u8"当前没有需要培训的课程")));
    const std::string marker = "cssSelectCourseMiddle\"><a href=\"./";
    size_t position = 0;
    for (const char* id : {"KJ2017001", "KJ2017002", "KJ2017003"}) {
        SCOPED_TRACE(id);
        // Each search starts at the previous hit, so a course listed before its predecessor is not
        // found. After one miss position is npos, and the remaining searches fail too.
        position = reply.body.find(marker + "CourseStudy.aspx?CourseID=" + id + "\"", position);
        EXPECT_NE(std::string::npos, position);
    }
}

TEST_F(SiteSimTest, CoursePageWritesMarkersInMixedCaseAndAnswersLowerCaseAddresses) {
    SignIn();
    // The study engine lowers the course page, so it asks for the player in lower case.
    const Reply course = Get("/application/netschool/coursestudy.aspx?courseid=kj2017002");
    EXPECT_EQ(200, course.status);
    EXPECT_TRUE(Contains(course.body, "<input Name=Percent type=text value=\"40%\" readonly>"));
    EXPECT_TRUE(Contains(
        course.body, U8(u8"<a href=\"FlashPlay.aspx?CourseID=KJ2017002&Mode=Study\">会计职业道德规范</a>")));
    // If the page already held the lower-case form, a client that forgot to lower it would still
    // find its marker.
    EXPECT_FALSE(Contains(course.body, "name=percent")) << "the markers must need lowering";

    const Reply player = Get("/flashplay.aspx?courseid=kj2017002&mode=study");
    EXPECT_EQ(200, player.status);
    EXPECT_TRUE(Contains(player.body, "__CONTROL_FINGERPRINTS_AjaxPanel1\",\""));
    EXPECT_TRUE(Contains(player.body, "__MAGICAJAX_SCRIPT_FINGERPRINTS\"].value=\""));
    EXPECT_TRUE(Contains(player.body, "__VIEWSTATE\" value=\""));
}

TEST_F(SiteSimTest, CompletePassesMoveProgressUpToOneHundred) {
    SignIn();
    // One pass adds 34: 34, 68, then 102 held at 100. The fourth pass must be accepted and leave
    // the value at 100.
    for (const int expected : {34, 68, 100, 100}) {
        SCOPED_TRACE(expected);
        RunPass(kPlayer001);
        EXPECT_EQ(expected, m_site.Percent("demo", "KJ2017001"));
    }
    const Reply course = Get("/Application/NetSchool/CourseStudy.aspx?CourseID=KJ2017001");
    EXPECT_TRUE(Contains(course.body, "value=\"100%\""));
    EXPECT_EQ(40, m_site.Percent("demo", "KJ2017002")) << "a pass moves its own course only";
}

// A sequence broken at one step, then carried on with the values a client would hold.
TEST_F(SiteSimTest, BrokenSequencesMoveNothing) {
    SignIn();
    enum class Fault {
        StaleViewState,
        StaleControlFingerprints,
        WrongScriptFingerprints,
        SkippedStep,
        NoCoordinates,
        NotAjax,
        RetryAfterRefusal
    };
    // Each entry breaks one thing only, so a case that moves the progress points at the check that
    // let it through.
    const std::pair<const char*, Fault> cases[] = {
        {"lnkLoading with the page's view state", Fault::StaleViewState},
        {"IbtnAffirm with the page's control fingerprints", Fault::StaleControlFingerprints},
        {"script fingerprints of another page", Fault::WrongScriptFingerprints},
        {"lnkLoading left out", Fault::SkippedStep},
        {"IbtnAffirm without its coordinates", Fault::NoCoordinates},
        {"lnkInit without __AJAXCALL", Fault::NotAjax},
        {"right values sent again after a refused step", Fault::RetryAfterRefusal},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        // Read from the simulator object directly, which adds no request to the sequence under
        // test.
        const int before = m_site.Percent("demo", "KJ2017001");
        const PlayerValues page = OpenPlayer(kPlayer001);
        PlayerValues sent = page;
        // The fingerprints come from a real page of the other course, so they are well formed and
        // wrong only for this player. Carry then keeps them for the later steps as well.
        if (fault == Fault::WrongScriptFingerprints)
            sent.scriptFingerprints =
                OpenPlayer("/flashplay.aspx?courseid=kj2017002&mode=study").scriptFingerprints;
        const PlayerValues afterInit =
            Carry(Postback(kPlayer001, "lnkInit", sent, false, fault != Fault::NotAjax), sent);
        // For SkippedStep this stays as it is, and IbtnAffirm goes out with the values that
        // lnkInit handed on.
        PlayerValues afterLoading = afterInit;
        if (fault != Fault::SkippedStep) {
            PlayerValues loading = afterInit;
            // The page's view state was right for lnkInit but is one step old by now.
            if (fault == Fault::StaleViewState || fault == Fault::RetryAfterRefusal)
                loading.viewState = page.viewState;
            const Reply answer = Postback(kPlayer001, "lnkLoading", loading);
            afterLoading = Carry(answer, loading);
            if (fault == Fault::RetryAfterRefusal) {
                EXPECT_EQ("", afterLoading.viewState) << "a refused step hands on nothing";
                // The values of lnkInit would have been right the first time. Sending them after a
                // refusal must not revive the sequence, so the IbtnAffirm below still counts for
                // nothing.
                afterLoading = Carry(Postback(kPlayer001, "lnkLoading", afterInit), afterInit);
            }
        }
        if (fault == Fault::StaleControlFingerprints)
            afterLoading.controlFingerprints = page.controlFingerprints;
        Postback(kPlayer001, "IbtnAffirm", afterLoading, fault != Fault::NoCoordinates);
        EXPECT_EQ(before, m_site.Percent("demo", "KJ2017001"));
    }
    // Without this pass, a site that refused everything would satisfy the cases above. The result
    // is 34 because the broken sequences left the progress at 0.
    RunPass(kPlayer001);
    EXPECT_EQ(34, m_site.Percent("demo", "KJ2017001")) << "a broken sequence must not block the next one";
}

TEST_F(SiteSimTest, ReplayedAffirmMovesNothing) {
    SignIn();
    const PlayerValues page = OpenPlayer(kPlayer001);
    const PlayerValues afterInit = Carry(Postback(kPlayer001, "lnkInit", page), page);
    const PlayerValues afterLoading = Carry(Postback(kPlayer001, "lnkLoading", afterInit), afterInit);
    Postback(kPlayer001, "IbtnAffirm", afterLoading, true);
    ASSERT_EQ(34, m_site.Percent("demo", "KJ2017001"));
    // Repeats the accepted request with the same values. Had it counted again, the progress would
    // be 68.
    Postback(kPlayer001, "IbtnAffirm", afterLoading, true);
    EXPECT_EQ(34, m_site.Percent("demo", "KJ2017001"));
}

TEST_F(SiteSimTest, ExpiredSignInSendsEveryPageBackToStart) {
    SignIn();
    EXPECT_EQ(200, Get("/Application/NetSchool/SelectCourse.aspx").status);
    m_site.ExpireSessions();
    EXPECT_EQ(302, Get("/Application/NetSchool/SelectCourse.aspx").status);

    SignIn();
    // Set after SignIn so that the two requests it allows are the course list and the player page.
    // The postback is the third and meets the expired session.
    m_site.ExpireSessionsAfterRequests(2);
    EXPECT_EQ(200, Get("/Application/NetSchool/SelectCourse.aspx").status);
    const PlayerValues page = OpenPlayer(kPlayer001);
    const Reply postback = Postback(kPlayer001, "lnkInit", page);
    EXPECT_EQ(302, postback.status);
    EXPECT_EQ("/index.aspx", postback.location);

    SignIn();
    EXPECT_EQ(200, Get("/Application/NetSchool/SelectCourse.aspx").status) << "the expiry happens once";
    // The only postback in this test was redirected, so no pass was completed.
    EXPECT_EQ(0, m_site.Percent("demo", "KJ2017001"));
}

TEST_F(SiteSimTest, RequestLogKeepsMethodAndTargetInOrder) {
    SignIn();
    Get(kPlayer001);
    // SignIn accounts for the first two entries. The target is logged with its query string, while
    // the posted form is not part of the entry.
    const std::vector<std::string> expected = {"GET /index.aspx", "POST /index.aspx",
                                               std::string("GET ") + kPlayer001};
    EXPECT_EQ(expected, m_site.RequestLog());
    EXPECT_EQ(3, m_site.RequestCount());
}

TEST_F(SiteSimTest, SpoiledAnswerStillChangesTheSite) {
    SignIn();
    const PlayerValues page = OpenPlayer(kPlayer001);
    const PlayerValues afterInit = Carry(Postback(kPlayer001, "lnkInit", page), page);
    const PlayerValues afterLoading = Carry(Postback(kPlayer001, "lnkLoading", afterInit), afterInit);
    // The fault is added only now because it applies to one postback: added earlier, it would hit
    // lnkInit or lnkLoading instead of the IbtnAffirm that completes the pass.
    sitesim::Fault lost;
    lost.stage = sitesim::Stage::Postback;
    lost.kind = sitesim::FaultKind::Status;
    lost.status = 500;
    lost.times = 1;
    m_site.AddFault(lost);
    EXPECT_EQ(500, Postback(kPlayer001, "IbtnAffirm", afterLoading, true).status);
    EXPECT_EQ(34, m_site.Percent("demo", "KJ2017001")) << "the pass was made; only its answer was lost";
    EXPECT_EQ(std::string("POST ") + kPlayer001, m_site.RequestLog().back());
}

// A site that accepts complete passes but adds 0 percent for each, so that a client can be shown
// progress that never moves.
class SiteSimFrozenTest : public SiteSimTest {
protected:
    static sitesim::Options Frozen() {
        sitesim::Options options = sitesim::DemoOptions();
        options.percentPerPass = 0;
        return options;
    }
    // Frozen() runs before the base class is constructed, so it has to be static and must not
    // touch fixture members.
    SiteSimFrozenTest() : SiteSimTest(Frozen()) {}
};

TEST_F(SiteSimFrozenTest, CompletePassesMoveNothing) {
    SignIn();
    for (int pass = 0; pass < 2; ++pass)
        RunPass(kPlayer001);
    EXPECT_EQ(0, m_site.Percent("demo", "KJ2017001"));
    EXPECT_TRUE(
        Contains(Get("/Application/NetSchool/CourseStudy.aspx?CourseID=KJ2017001").body, "value=\"0%\""));
}

// A site with a single account, built from default options instead of the demo set. The name and
// password are UTF-8, and the account's one course is the one that must not appear in its course
// list.
class SiteSimAccountsTest : public SiteSimTest {
protected:
    static sitesim::Options Accounts() {
        sitesim::Options options;
        options.accounts.push_back({U8(u8"李四"), U8(u8"密码1"), U8(u8"李四"), {{"X1", "Hidden", 0, false}}});
        return options;
    }
    SiteSimAccountsTest() : SiteSimTest(Accounts()) {}
};

// The page keeps its heading and shows the notice in place of links, although the account does
// have a course.
TEST_F(SiteSimAccountsTest, AccountWithoutListedCoursesSaysSo) {
    SignIn(U8(u8"李四"), U8(u8"密码1"));
    const Reply reply = Get("/Application/NetSchool/SelectCourse.aspx");
    EXPECT_TRUE(Contains(reply.body, U8(u8"请选择您要学习的课程")));
    EXPECT_TRUE(Contains(reply.body, U8(u8"当前没有需要培训的课程")));
    EXPECT_FALSE(Contains(reply.body, "cssSelectCourseMiddle\"><a href=\"./"));
}

TEST_F(SiteSimAccountsTest, ChineseCredentialsSignInFromCodePage936Form) {
    // A Chinese Windows client sends the form in code page 936; this file's narrow literals are 936.
    const Reply reply = PostLogin(StartViewState(), "李四", "密码1");
    EXPECT_EQ(302, reply.status);
    EXPECT_EQ(0u, reply.setCookie.find("ASP.NET_SessionId="));
}

// Uses simulators directly instead of the fixture, because starting, stopping and sharing ports
// are themselves under test.
TEST(SiteSimLifecycleTest, PortInUseAndRestart) {
    sitesim::SiteSimulator first;
    ASSERT_TRUE(first.Start(0));
    EXPECT_FALSE(first.Start(0)) << "already serving";

    sitesim::SiteSimulator second;
    // The first site still holds this port. The successful start that follows shows that a failed
    // one leaves the object usable.
    EXPECT_FALSE(second.Start(first.Port()));
    ASSERT_TRUE(second.Start(0));
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(second.Port()), second.BaseUrl());

    // Stop joins the server thread; a watchdog turns a hang into a failure.
    auto stopped = std::async(std::launch::async, [&first] {
        first.Stop();
        // A second Stop on a site that is already stopped must return as well.
        first.Stop();
    });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(30s));
    ASSERT_TRUE(first.Start(0));
    // The restarted site may serve on another port, so the client is built from Port() read after
    // the start.
    httplib::Client again("127.0.0.1", first.Port());
    again.set_read_timeout(10s);
    const auto reply = again.Get("/index.aspx");
    ASSERT_TRUE(reply);
    EXPECT_EQ(200, reply->status);
    // -1 keeps an unknown course apart from 0, which is a known course without progress.
    EXPECT_EQ(-1, first.Percent("demo", "NOSUCHCOURSE"));
}

} // namespace
