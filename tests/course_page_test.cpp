// What a run reads from a lower-cased course page.
#include <gtest/gtest.h>

#include "engine/CoursePage.h"

namespace {

// Leading white space is skipped, one sign may follow, and digits are read up to the first other
// character, so "99.9" gives 99. Without a digit right after the sign or space the result is 0, as
// for "- 5". Values too large for an int stop at its limits instead of wrapping.
TEST(ParseLeadingInt, ReadsLikeTheRuntimeConversion) {
    const struct {
        const char* text;
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
        // before the minus is applied.
        int value;
    } cases[] = {{"40", 40},   {"  40 ", 40}, {"\t100\r\n", 100}, {"99.9", 99},          {"abc", 0},
                 {"", 0},      {"-5", -5},    {"+7", 7},          {"150", 150},          {"12abc", 12},
                 {"- 5", 0},   {"0042", 42},  {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLeadingInt(c.text), c.value);
    }
}

// The number is the text between the value's opening quote and the percent sign: " 40 " gives 40.
// The player path is kept as the link has it, with no leading slash.
TEST(ParseCoursePage, ReadsProgressPlayerAndTitle) {
    const CCoursePage page = ParseCoursePage(
        "<input name=percent type=text value=\" 40 %\"><a href=\"flashplay.aspx?courseid=abc&mode=1\">会计基础</a>");
    EXPECT_TRUE(page.hasProgress);
    EXPECT_EQ(page.progress, 40);
    EXPECT_TRUE(page.hasPlayer);
    EXPECT_EQ(page.playerPath, "flashplay.aspx?courseid=abc&mode=1");
    EXPECT_EQ(page.title, "会计基础");
}

// The value is searched for from the percent field onward, so an earlier "70%" is passed over. A
// field without a readable value still counts as present, with progress 0. The title starts two
// characters past the target, which skips the quote and bracket; with another attribute there, the
// attribute's text becomes part of the title. A missing closing tag costs only the title, but a
// missing quote costs the player link.
TEST(ParseCoursePage, EdgeCases) {
    const struct {
        const char* name;
        const char* page;
        bool hasProgress;
        int progress;
        bool hasPlayer;
        const char* player;
        const char* title;
    } cases[] = {
        {"no field", "<html>nothing</html>", false, 0, false, "", ""},
        {"value before the field is not used", "value=\"70%\" name=percent value=\"20%\"", true, 20, false, "", ""},
        {"no value", "name=percent", true, 0, false, "", ""},
        {"no percent sign", "name=percent value=\"40", true, 0, false, "", ""},
        {"first player link wins",
         "name=percent value=\"1%\" <a href=\"flashplay.aspx?a\">one</a><a href=\"flashplay.aspx?b\">two</a>", true,
         1, true, "flashplay.aspx?a", "one"},
        {"attributes after the target start the title",
         "name=percent value=\"1%\" <a href=\"flashplay.aspx?a\" target=_blank>t</a>", true, 1, true,
         "flashplay.aspx?a", "target=_blank>t"},
        {"no quote after the player", "name=percent value=\"1%\" flashplay.aspx?a", true, 1, false, "", ""},
        {"no closing tag", "name=percent value=\"1%\" <a href=\"flashplay.aspx\">t", true, 1, true, "flashplay.aspx",
         ""},
        {"quote at the very end", "name=percent value=\"1%\" flashplay.aspx\"", true, 1, true, "flashplay.aspx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CCoursePage page = ParseCoursePage(c.page);
        EXPECT_EQ(page.hasProgress, c.hasProgress);
        EXPECT_EQ(page.progress, c.progress);
        EXPECT_EQ(page.hasPlayer, c.hasPlayer);
        // Path and title must be empty when nothing was found, so they are compared in every case.
        EXPECT_EQ(page.playerPath, c.player);
        EXPECT_EQ(page.title, c.title);
    }
}

// The login field must be found both as the site writes it and lower-cased. A course page, a
// member page and an empty page are not sign-in pages.
TEST(IsSignInPage, RecognisesTheLoginFormOnly) {
    const struct {
        const char* page;
        bool signIn;
    } cases[] = {
        {"<input name=\"Login1:txtUserID\" type=\"text\">", true},
        {"<input name=\"login1:txtuserid\" type=text>", true},
        {"<input name=percent value=\"40%\">", false},
        {"会员姓名<span id=\"UserInfo1_LblName\">张三</span>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(IsSignInPage(c.page), c.signIn);
    }
}

} // namespace
