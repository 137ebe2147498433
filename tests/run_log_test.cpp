// The run logs on disk: where they go, what a run's record holds, old days deleted, and a log that
// cannot be written costing one line and never the run.
#include "engine/RunLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "tests/support/ScriptedSite.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::time_t LocalTime(int year, int month, int day, int hour = 12) {
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orlapen-runlog-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_logs = m_root / "state" / "orlapen" / "logs";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_root, fs::perms::owner_all, ignored);
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root, m_logs;
};

TEST_F(RunLogTest, ARunsLinesGoBelowItsHeaderAsUtf8InTheDayFile) {
    const std::string password = "s3cret-PW";
    testsupport::ScriptedSite site;
    site.Script("GET /index.aspx", {"<input name=\"__VIEWSTATE\" value=\"v\">"});
    site.Script("POST /index.aspx", {"<script defer>alert(\"帐号或密码有误\");</script>"});
    site.Start();
    CRunLog log(m_logs.string());
    site.Task().SetRunLog(&log);
    site.Task().m_strAccount = "张三01";
    site.Task().m_strPassword = password;

    site.Task().Run();
    site.Task().Run();

    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const fs::path file = m_logs / (std::string(day) + ".log");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(m_logs), 0700u);
    EXPECT_EQ(ModeOf(m_logs.parent_path()), 0700u);

    std::vector<std::string> lines;
    std::istringstream text(ReadFile(file));
    for (std::string line; std::getline(text, line);)
        lines.push_back(platform::Utf8ToCp936(line));
    ASSERT_EQ(lines.size(), 2u * 4u) << ReadFile(file);
    for (std::size_t run = 0; run < 2; ++run) {
        const std::string& header = lines[run * 4];
        EXPECT_EQ(header.rfind(std::string("=== ") + day + " ", 0), 0u) << header;
        EXPECT_NE(header.find("账号：张三01 ==="), std::string::npos) << header;
        EXPECT_EQ(testsupport::WithoutTimestamp(lines[run * 4 + 1]), "正在登录，账号：张三01");
        EXPECT_EQ(testsupport::WithoutTimestamp(lines[run * 4 + 3]), "请修改账号或密码后再试");
    }
    EXPECT_EQ(ReadFile(file).find(password), std::string::npos) << "the password never reaches a log";
}

TEST_F(RunLogTest, DaysOlderThanThirtyAreDeletedOtherFilesStay) {
    fs::create_directories(m_logs);
    const char* names[] = {"2026-11-14.log", "2026-11-15.log", "2026-12-14.log", "notes.txt", "2026-01-01.txt",
                           "2025-13-99.log"};
    for (const char* name : names)
        std::ofstream(m_logs / name) << "x\n";

    CRunLog(m_logs.string()).DeleteOldLogs(LocalTime(2026, 12, 15));

    EXPECT_FALSE(fs::exists(m_logs / "2026-11-14.log")) << "31 days back";
    for (const char* kept : {"2026-11-15.log", "2026-12-14.log", "notes.txt", "2026-01-01.txt", "2025-13-99.log"})
        EXPECT_TRUE(fs::exists(m_logs / kept)) << kept;
}

TEST_F(RunLogTest, AnUnwritablePlaceCostsOneStderrLinePerRun) {
    // A file where the logs directory should be: no run log can be made there, whoever we are.
    fs::create_directories(m_logs.parent_path());
    std::ofstream(m_logs) << "in the way";
    testsupport::ScriptedSite site;
    site.Script("GET /index.aspx", {""});
    site.Start();
    CRunLog log(m_logs.string());
    site.Task().SetRunLog(&log);

    testing::internal::CaptureStderr();
    site.Task().Run();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(m_logs.string()), std::string::npos) << err;
    EXPECT_EQ(site.Lines().back(), "登录失败.请检查培训网站是否能打开") << "the run went on as ever";
}

} // namespace
