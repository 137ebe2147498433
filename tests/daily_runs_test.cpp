// The record of what daily runs did, the pane lines made from it, and the mark of a stored password
// the site refused: on disk in a scratch directory, read back as the window and the command line
// read them.
#include "engine/DailyRuns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "tests/support/ScratchDir.h"

namespace {

// Builds a local time in 2026. Years count from 1900 and months from 0, so December is passed as
// 12 and stored as 11. With tm_isdst at -1 the library decides on daylight saving itself. Since
// the pane lines show local time too, the expected texts hold in any time zone.
std::time_t At(int month, int day, int hour, int minute) {
    std::tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Literals are code page 936, as the engine's text.
const std::string kChinese = "张三";

// A record is one line of tab-separated fields, so a tab or line end inside an account must be
// escaped or it would split the record. The percent sign needs escaping as well: a plain "%41"
// would be read back as "A". Spaces at either end of an account must survive.
TEST(DailyRecordTest, RunsComeBackAsWrittenWhateverTheirAccountsHold) {
    testsupport::CScratchDir scratch;
    CDailyRecord record(scratch.Path("logs"));
    const std::vector<DailyRun> written = {
        {At(12, 15, 8, 3), DailyOutcome::Done, "demo", "3 门课程已全部完成"},
        {At(12, 16, 8, 5), DailyOutcome::SiteDown, kChinese, "网站无法访问，明天再试"},
        {At(12, 17, 8, 4), DailyOutcome::Refused, "a\tb%41\nc", "未登录：网站拒绝了保存的密码"},
        {At(12, 17, 9, 0), DailyOutcome::Unfinished, " spaced ", "学习结束：共 2 门课程，已完成 1 门，未完成 1 门"},
    };
    for (const DailyRun& run : written)
        ASSERT_TRUE(record.Add(run));

    // A second record object on the same directory proves that the runs come from the disk and not
    // from the first object's memory.
    const std::vector<DailyRun> read = CDailyRecord(scratch.Path("logs")).Since(0);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].when, written[i].when);
        EXPECT_EQ(read[i].outcome, written[i].outcome);
        EXPECT_EQ(read[i].account, written[i].account);
        EXPECT_EQ(read[i].text, written[i].text);
    }
    // Midnight on the 17th is the lower bound, so the runs of 08:04 and 09:00 remain and those of
    // the 15th and 16th drop out.
    EXPECT_EQ(record.Since(At(12, 17, 0, 0)).size(), 2u);
    // LastOf looks for this account alone; later runs of other accounts do not hide its run of the
    // 16th.
    ASSERT_TRUE(record.LastOf(kChinese).has_value());
    EXPECT_EQ(record.LastOf(kChinese)->outcome, DailyOutcome::SiteDown);
    EXPECT_FALSE(record.LastOf("nobody").has_value());
}

// An empty directory name turns the record off: Add reports failure, and both reads give an empty
// result instead of an error.
TEST(DailyRecordTest, WithoutADirectoryNothingIsKeptOrRead) {
    CDailyRecord record("");
    EXPECT_FALSE(record.Add({At(12, 1, 8, 0), DailyOutcome::Done, "demo", "1 门课程已全部完成"}));
    EXPECT_TRUE(record.Since(0).empty());
    EXPECT_FALSE(record.LastOf("demo").has_value());
}

TEST(DailyRecordTest, UnreadableLinesArePassedOverAndTheOldestGoWhenFull) {
    testsupport::CScratchDir scratch;
    const std::string logs = scratch.Path("logs");
    CDailyRecord record(logs);
    ASSERT_TRUE(record.Add({At(12, 1, 8, 0), DailyOutcome::Done, "first", "1 门课程已全部完成"}));
    {
        // Appending keeps the run already recorded, and binary mode writes the line ends exactly
        // as given.
        std::ofstream out(testsupport::FromUtf8(logs + "/daily-runs.txt"), std::ios::app | std::ios::binary);
        // Each line breaks one rule: no fields at all, an impossible date, an unknown outcome, an
        // empty account, and a percent sign without two hex digits after it.
        out << "garbage\n2026-13-40 99:99:99\tdone\tx\ty\n2026-12-02 08:00:00\tnot-an-outcome\tx\ty\n"
               "2026-12-02 08:00:00\tdone\t\tno account\n2026-12-02 08:00:00\tdone\tbad%zzescape\ty\n";
    }
    // Damaged lines must neither block a later Add nor cost the good runs on either side of them.
    ASSERT_TRUE(record.Add({At(12, 3, 8, 0), DailyOutcome::Busy, "second", "x"}));
    std::vector<DailyRun> read = record.Since(0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].account, "first");
    EXPECT_EQ(read[1].account, "second");

    // Two readable runs are already there, so these bring the total to MAX_RECORDS + 2 and push
    // out exactly "first" and "second". The times lie one second apart to keep every run distinct
    // and in order.
    for (std::size_t i = 0; i < CDailyRecord::MAX_RECORDS; ++i)
        ASSERT_TRUE(record.Add({At(12, 4, 8, 0) + static_cast<std::time_t>(i), DailyOutcome::Done, "n" + std::to_string(i), "t"}));
    read = record.Since(0);
    ASSERT_EQ(read.size(), CDailyRecord::MAX_RECORDS);
    EXPECT_EQ(read.front().account, "n0") << "the oldest should have gone";
    EXPECT_EQ(read.back().account, "n" + std::to_string(CDailyRecord::MAX_RECORDS - 1));
}

// What the window's pane says: what needs the user first (for an account whose newest run needs
// it), then one line a run, newest last.
TEST(DailyRunLinesTest, FailuresThatNeedTheUserComeFirstWithWhatToDo) {
    const struct {
        const char* name;
        // Runs are given oldest first, the order in which CDailyRecord returns them.
        std::vector<DailyRun> runs;
        // In the two-account case the newest run of "a" is its success at 08:02, so its earlier
        // missing password is no longer put on top. The newest run of "b" is still its refusal at
        // 08:01, so "b" alone gets a leading line. The dated lines keep every run, mended or not.
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing", {}, {}},
        {"a success",
         {{At(12, 17, 8, 4), DailyOutcome::Done, "demo", "3 门课程已全部完成"}},
         {"12月17日 08:04 自动学习 demo：3 门课程已全部完成"}},
        {"success, site down, refused",
         {{At(12, 15, 8, 3), DailyOutcome::Done, "demo", "3 门课程已全部完成"},
          {At(12, 16, 8, 5), DailyOutcome::SiteDown, "demo", "网站无法访问，明天再试"},
          {At(12, 17, 8, 4), DailyOutcome::Refused, "demo", "未登录：网站拒绝了保存的密码"}},
         {"自动学习 demo 未登录（网站拒绝了保存的密码）：请重新输入密码并开始学习",
          "12月15日 08:03 自动学习 demo：3 门课程已全部完成", "12月16日 08:05 自动学习 demo：网站无法访问，明天再试",
          "12月17日 08:04 自动学习 demo：未登录：网站拒绝了保存的密码"}},
        {"mended since: the newest run studied",
         {{At(12, 16, 8, 0), DailyOutcome::NoPassword, "demo", "未登录：没有保存的密码"},
          {At(12, 17, 8, 0), DailyOutcome::Done, "demo", "1 门课程已全部完成"}},
         {"12月16日 08:00 自动学习 demo：未登录：没有保存的密码", "12月17日 08:00 自动学习 demo：1 门课程已全部完成"}},
        {"two accounts, each its own",
         {{At(12, 17, 8, 0), DailyOutcome::NoPassword, "a", "未登录：没有保存的密码"},
          {At(12, 17, 8, 1), DailyOutcome::Refused, "b", "未登录：网站拒绝了保存的密码"},
          {At(12, 17, 8, 2), DailyOutcome::Done, "a", "1 门课程已全部完成"}},
         {"自动学习 b 未登录（网站拒绝了保存的密码）：请重新输入密码并开始学习",
          "12月17日 08:00 自动学习 a：未登录：没有保存的密码", "12月17日 08:01 自动学习 b：未登录：网站拒绝了保存的密码",
          "12月17日 08:02 自动学习 a：1 门课程已全部完成"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DailyRunLines(c.runs), c.lines);
    }
}

// The site address is only part of the key here and no server is contacted, so another port
// already counts as another site.
TEST(RefusedPasswordTest, AMarkIsPerSiteAndAccountUntilCleared) {
    testsupport::CScratchDir scratch;
    const std::string state = scratch.Path("state");
    const std::string site = "http://127.0.0.1:1";
    // A state directory that has no mark yet reads as "not refused", so callers need not create
    // anything first.
    EXPECT_FALSE(StoredPasswordRefused(state, site, kChinese));
    MarkStoredPasswordRefused(state, site, kChinese);
    MarkStoredPasswordRefused(state, site, kChinese); // twice is once
    EXPECT_TRUE(StoredPasswordRefused(state, site, kChinese));
    EXPECT_FALSE(StoredPasswordRefused(state, "http://127.0.0.1:2", kChinese));
    EXPECT_FALSE(StoredPasswordRefused(state, site, "demo"));
    // An account cannot reach another's mark through the names.
    EXPECT_FALSE(StoredPasswordRefused(state, site, "../" + kChinese));
    // One clear is enough although the mark was set twice, because marks are not counted.
    ClearStoredPasswordRefused(state, site, kChinese);
    EXPECT_FALSE(StoredPasswordRefused(state, site, kChinese));
    // No state directory: nothing marked, nothing refused.
    MarkStoredPasswordRefused("", site, "demo");
    EXPECT_FALSE(StoredPasswordRefused("", site, "demo"));
}

// Zero stands for "never opened", so a caller can use the result as a lower time bound without a
// separate check. A later note replaces the earlier one.
TEST(WindowOpenTest, TheLastOpenIsRememberedAndNeverOpenIsZero) {
    testsupport::CScratchDir scratch;
    const std::string state = scratch.Path("state");
    EXPECT_EQ(LastWindowOpen(state), 0);
    NoteWindowOpen(state, At(12, 17, 9, 30));
    EXPECT_EQ(LastWindowOpen(state), At(12, 17, 9, 30));
    NoteWindowOpen(state, At(12, 18, 9, 30));
    EXPECT_EQ(LastWindowOpen(state), At(12, 18, 9, 30));
}

// The newest stamp is simply the one noted last for the account.
TEST(DailyRunStampTest, TheNewestRunOfEachAccountIsTheOneNoted) {
    testsupport::CScratchDir scratch;
    const std::string state = scratch.Path("state");
    const DailyRunStamp first{At(12, 17, 8, 4), 4242};
    // It differs from the first stamp only in its second number, so two runs started in the same
    // second can be told apart.
    const DailyRunStamp sameSecond{At(12, 17, 8, 4), 4343};
    // Here the number is the first stamp's again and only the time differs, so neither field is
    // enough alone.
    const DailyRunStamp nextDay{At(12, 18, 8, 2), 4242};

    EXPECT_FALSE(NewestDailyRun(state, kChinese).has_value());
    NoteDailyRunStart(state, kChinese, first);
    EXPECT_EQ(NewestDailyRun(state, kChinese), first);
    // Another account's runs are no newer run of this one, whatever its name holds.
    for (const std::string& other : {std::string("demo"), "../" + kChinese, kChinese + "/.."}) {
        // Names holding "../" or "/.." must get an entry of their own; used as a path unchanged,
        // they could land on another account's.
        NoteDailyRunStart(state, other, nextDay);
        EXPECT_EQ(NewestDailyRun(state, kChinese), first) << other;
        EXPECT_EQ(NewestDailyRun(state, other), nextDay) << other;
    }
    // Each newer stamp replaces the one before it, and comparison must then tell it from the
    // first, through the number in one round and the time in the next.
    for (const DailyRunStamp& newer : {sameSecond, nextDay}) {
        NoteDailyRunStart(state, kChinese, newer);
        EXPECT_EQ(NewestDailyRun(state, kChinese), newer);
        EXPECT_NE(NewestDailyRun(state, kChinese), first);
    }
    // No state directory: nothing noted, nothing newer.
    NoteDailyRunStart("", "demo", first);
    EXPECT_FALSE(NewestDailyRun("", "demo").has_value());
}

// A valid stamp is written first, then its file is overwritten with damaged contents one after
// another.
TEST(DailyRunStampTest, AStampThatCannotBeReadIsNone) {
    testsupport::CScratchDir scratch;
    const std::string state = scratch.Path("state");
    NoteDailyRunStart(state, "demo", {At(12, 17, 8, 4), 7});
    // The file's name is made from the account, so it is looked up instead of being assumed here.
    // Exactly one entry shows that a note leaves no temporary file behind.
    const std::vector<std::string> names = platform::ListDirectory(state + "/notices");
    ASSERT_EQ(names.size(), 1u);
    const std::string file = state + "/notices/" + names[0];
    // A stamp is a time, a space, a number and a line end. The closing line end is required, so
    // "1765958640 7" counts as cut off. A time that is zero, negative or not a number is refused
    // as well.
    for (const std::string damaged : {"", "1765958640", "1765958640 7", "x 7\n", "-5 7\n", "0 7\n"}) {
        // The write is asserted because the valid stamp would otherwise stay in place and be read
        // instead of the damaged one.
        ASSERT_TRUE(platform::ReplaceFilePrivately(file, file + ".new", damaged));
        EXPECT_FALSE(NewestDailyRun(state, "demo").has_value()) << damaged;
    }
}

} // namespace
