// Starting another program (platform/Process.h) and what that program then reads of itself
// (platform/Arguments.h, the executable's path): a recorder program, copied into a directory whose
// name has a space and Chinese in it, records its path and arguments, and each must come back
// byte for byte, whatever it holds. On Windows this is the whole way: the command line built for
// CreateProcessW, split again by the system, and the wide arguments turned back into UTF-8 (the
// narrow argv is in the ANSI code page, which has no Chinese under an English locale).
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Files.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FromUtf8;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path original = FromUtf8(platform::ExecutablePath()).parent_path() / ARGUMENT_RECORDER_NAME;
        m_recorder = m_dir.Path(ARGUMENT_RECORDER_NAME);
        ASSERT_TRUE(testsupport::CopyProgram(testsupport::ToUtf8(original), m_recorder));
    }

    // What the recorder wrote into `record`, split at the NULs; empty when it wrote nothing within
    // 60 s.
    std::vector<std::string> WaitForRecord(const std::string& record) {
        for (int i = 0; i < 6000 && !platform::FileExists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string bytes = platform::ReadWholeFile(record, 1 << 20).bytes;
        std::vector<std::string> fields;
        for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(bytes.substr(start, end - start));
        return fields;
    }

    // "程序 目录": the program's folder as a user may name it.
    testsupport::CScratchDir m_dir{" \xE7\xA8\x8B\xE5\xBA\x8F \xE7\x9B\xAE\xE5\xBD\x95"};
    std::string m_recorder;
};

TEST_F(ProcessTest, TheStartedProgramGetsEveryArgumentAndKnowsWhereItIs) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain"},
        {"two words", "", "tab\there"},
        {"\"quoted\"", "a\"b", "\\\"", "a\\\\\"b"},
        {"C:\\trailing\\", "ends with two\\\\", "\\\\server\\share\\"},
        {"\xE5\xBC\xA0\xE4\xB8\x89", "\xE5\x9F\xB9\xE8\xAE\xAD \xE7\xBD\x91\xE7\xAB\x99.old"}, // 张三, 培训 网站.old
        {"$(touch x)", "`id`", "a;b|c&d", "%PATH%", "^&<>", "*?"},
    };
    int n = 0;
    for (const auto& arguments : cases) {
        SCOPED_TRACE(n);
        const std::string record = m_dir.Path("record" + std::to_string(n++));
        std::vector<std::string> given = {record};
        given.insert(given.end(), arguments.begin(), arguments.end());
        ASSERT_GT(platform::SpawnProgram(m_recorder, given), 0);

        std::vector<std::string> expected = {m_recorder};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(WaitForRecord(record), expected);
    }
}

TEST_F(ProcessTest, AProgramThatIsNotThereIsNotStarted) {
    EXPECT_EQ(platform::SpawnProgram(m_dir.Path("missing"), {"x"}), -1);
    EXPECT_EQ(platform::SpawnProgram("orlapen-no-such-program-anywhere", {"x"}, true), -1);
}

} // namespace
