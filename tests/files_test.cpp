// The file-system services of platform/Files.h, on the real file system in a scratch directory:
// renames that never replace a file, whole-file reads that refuse what is not a plain file within
// the limit, and private files that are so from their first byte, though the directory lets
// everybody read what is made in it. The same on both systems; files_posix_test has what only
// Linux can show (links any user may plant, FIFOs, mode bits).
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Permissions.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FromUtf8;

namespace {

// Returns the bytes unchanged. A file that cannot be opened also reads as "", so a test that must
// tell a missing file from an empty one asks FileExists or checks the creating call first.
std::string Read(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary, destroyed at the end of the statement,
// so the bytes are flushed and the file closed before the next call looks at it.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(FromUtf8(path), std::ios::binary) << bytes;
}

class FilesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir.Path(name); }

    // Declared before m_open, which is built from its path: members are made in this order and
    // destroyed in reverse, so the directory outlives the object that opened it up.
    testsupport::CScratchDir m_dir;
    testsupport::COpenToEverybody m_open{m_dir.Dir()};
};

// Both functions have the same signature, so one table of pointers puts them through the same
// steps. Each round ends with neither name present.
TEST_F(FilesTest, RenameNoReplaceNeverReplacesAnExistingTargetWhicheverWayItRenames) {
    const struct {
        const char* name;
        bool (*rename)(const std::string&, const std::string&);
    } ways[] = {{"the system's rename", platform::RenameNoReplace}, {"link and unlink", platform::RenameNoReplaceByLink}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string from = Path("new"), to = Path("program");
        Write(from, "new");
        Write(to, "old");
        // A refusal must leave both files as they were: the source keeps "new" and the target
        // keeps "old".
        EXPECT_FALSE(way.rename(from, to));
        EXPECT_EQ(Read(from), "new");
        EXPECT_EQ(Read(to), "old");

        // With the target gone the same call succeeds, which shows that the existing target alone
        // caused the refusal above.
        fs::remove(FromUtf8(to));
        EXPECT_TRUE(way.rename(from, to));
        EXPECT_FALSE(platform::FileExists(from));
        EXPECT_EQ(Read(to), "new");

        EXPECT_FALSE(way.rename(Path("missing"), Path("other")));
        EXPECT_FALSE(platform::FileExists(Path("other")));
        fs::remove(FromUtf8(to));
    }
}

TEST_F(FilesTest, ReadWholeFileReadsOnlyAPlainFileWithinTheLimit) {
    // The length 5 is needed: built from the bare literal, the string would end at the NUL and
    // hold just "a". The line ending checks that nothing is translated.
    Write(Path("plain"), std::string("a\0b\r\n", 5));
    Write(Path("ten"), "0123456789");
    Write(Path("empty"), "");
    fs::create_directory(FromUtf8(Path("dir")));
    const struct {
        const char* name;
        // The limit is inclusive: ten bytes pass with 10 and give tooLarge with 9.
        std::uint64_t limit;
        platform::FileRead status;
        // Empty for every failure, so an over-long file yields no partial text. An empty file
        // gives the same bytes, and the status alone tells the two apart.
        std::string bytes;
    } cases[] = {
        {"plain", 100, platform::FileRead::ok, std::string("a\0b\r\n", 5)}, // bytes, not text
        {"ten", 10, platform::FileRead::ok, "0123456789"},
        {"ten", 9, platform::FileRead::tooLarge, ""},
        {"empty", 0, platform::FileRead::ok, ""},
        {"dir", 100, platform::FileRead::notRegularFile, ""},
        {"missing", 100, platform::FileRead::cannotOpen, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limit));
        const platform::FileContents contents = platform::ReadWholeFile(Path(c.name), c.limit);
        EXPECT_EQ(contents.status, c.status);
        EXPECT_EQ(contents.bytes, c.bytes);
    }
}

TEST_F(FilesTest, PrivateFilesAreTheUsersAloneFromTheFirstByte) {
    // The control: if an ordinary file here were already private, the checks below would pass
    // without the platform calls doing anything.
    Write(Path("ordinary"), "x");
    ASSERT_FALSE(testsupport::IsPrivateToThisUser(Path("ordinary"))) << "the directory makes files open to all";

    ASSERT_TRUE(platform::CreatePrivateFile(Path("created")));
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(Path("created")));
    EXPECT_EQ(Read(Path("created")), "");

    ASSERT_TRUE(platform::WritePrivateFile(Path("written"), "cookies"));
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(Path("written")));
    EXPECT_EQ(Read(Path("written")), "cookies");

    ASSERT_TRUE(platform::ReplaceFilePrivately(Path("replaced"), Path("replaced.new"), "one line\n"));
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(Path("replaced")));
    EXPECT_EQ(Read(Path("replaced")), "one line\n");
    EXPECT_FALSE(platform::FileExists(Path("replaced.new")));

    // The caller owns the returned stream and closes it. Opening the same name again must keep the
    // first line and write after it.
    std::FILE* log = platform::AppendToPrivateFile(Path("appended"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(Path("appended"))) << "private before anything is written";
    std::fputs("first\n", log);
    std::fclose(log);
    log = platform::AppendToPrivateFile(Path("appended"));
    ASSERT_NE(log, nullptr);
    std::fputs("second\n", log);
    std::fclose(log);
    EXPECT_EQ(Read(Path("appended")), "first\nsecond\n");
}

TEST_F(FilesTest, ExistingFilesAreTruncatedOrReplacedWhole) {
    // The old text is longer on purpose. Without truncation, "short" would overwrite five bytes
    // and leave "shorth longer text than what comes next".
    Write(Path("jar"), "a much longer text than what comes next");
    ASSERT_TRUE(platform::WritePrivateFile(Path("jar"), "short"));
    EXPECT_EQ(Read(Path("jar")), "short");

    Write(Path("state"), "old state");
    // A leftover under the temporary name must neither stop the replacement nor leak into the
    // result.
    Write(Path("state.part"), "a write that was cut short");
    ASSERT_TRUE(platform::ReplaceFilePrivately(Path("state"), Path("state.part"), "new"));
    EXPECT_EQ(Read(Path("state")), "new");
    EXPECT_FALSE(platform::FileExists(Path("state.part")));

    Write(Path("exists"), "kept");
    EXPECT_FALSE(platform::CreatePrivateFile(Path("exists")));
    EXPECT_EQ(Read(Path("exists")), "kept");
}

// The failure comes after the temporary file has a name of its own, so the call has to clean it
// up, and the directory in the way must survive.
TEST_F(FilesTest, AReplacementThatCannotBeRenamedLeavesNoTemporaryFile) {
    fs::create_directory(FromUtf8(Path("account"))); // in the way of the rename
    EXPECT_FALSE(platform::ReplaceFilePrivately(Path("account"), Path("account.new"), "demo\n"));
    EXPECT_FALSE(platform::FileExists(Path("account.new")));
    EXPECT_TRUE(fs::is_directory(FromUtf8(Path("account"))));
}

TEST_F(FilesTest, ListDirectoryGivesEveryNameButTheDots) {
    Write(Path("2017-05-06.log"), "");
    Write(Path(".hidden"), "");
    ASSERT_TRUE(platform::CreatePrivateFile(Path("\xE5\xBC\xA0\xE4\xB8\x89.txt"))); // 张三.txt
    fs::create_directory(FromUtf8(Path("sub")));
    // The order of a directory listing is not fixed, so the names are sorted. Strings compare by
    // unsigned byte: '.' (2E) comes before '2' (32), then 's' (73), then the UTF-8 lead byte E5.
    std::vector<std::string> names = platform::ListDirectory(m_dir.Dir());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "2017-05-06.log", "sub", "\xE5\xBC\xA0\xE4\xB8\x89.txt"}));
    // A directory that does not exist gives an empty list, the same answer as an empty one.
    EXPECT_TRUE(platform::ListDirectory(Path("missing")).empty());
}

} // namespace
