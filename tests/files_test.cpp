// The file-system services of platform/Files.h, on the real file system in a scratch directory:
// renames that never replace a file, whole-file reads that refuse what is not a plain file, and
// private files that are so from their first byte, whatever the umask.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A scratch directory of the test's own, and the most permissive umask while the test runs, so
// that only the code's own care can make a file private.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orlapen-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_savedMask = umask(0);
    }
    void TearDown() override {
        umask(m_savedMask);
        fs::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
    mode_t m_savedMask = 022;
};

TEST_F(FilesTest, RenameNoReplaceNeverReplacesAnExistingTargetWhicheverWayItRenames) {
    const struct {
        const char* name;
        bool (*rename)(const std::string&, const std::string&);
    } ways[] = {{"renameat2", platform::RenameNoReplace}, {"link and unlink", platform::RenameNoReplaceByLink}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path from = m_dir / "new", to = m_dir / "program";
        std::ofstream(from) << "new";
        std::ofstream(to) << "old";
        EXPECT_FALSE(way.rename(from, to));
        EXPECT_EQ(Read(from), "new");
        EXPECT_EQ(Read(to), "old");

        fs::remove(to);
        EXPECT_TRUE(way.rename(from, to));
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(Read(to), "new");

        EXPECT_FALSE(way.rename(m_dir / "missing", m_dir / "other"));
        EXPECT_FALSE(fs::exists(m_dir / "other"));
        fs::remove(to);
    }
}

TEST_F(FilesTest, ReadWholeFileReadsOnlyAPlainFileWithinTheLimit) {
    std::ofstream(Path("plain"), std::ios::binary) << std::string("a\0b\n", 4);
    std::ofstream(Path("ten"), std::ios::binary) << "0123456789";
    std::ofstream(Path("empty"));
    ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("dir"));
    const struct {
        const char* name;
        std::uint64_t limit;
        platform::FileRead status;
        std::string bytes;
    } cases[] = {
        {"plain", 100, platform::FileRead::ok, std::string("a\0b\n", 4)},
        {"ten", 10, platform::FileRead::ok, "0123456789"},
        {"ten", 9, platform::FileRead::tooLarge, ""},
        {"empty", 0, platform::FileRead::ok, ""},
        {"link", 100, platform::FileRead::symlink, ""},
        {"fifo", 100, platform::FileRead::notRegularFile, ""},
        {"dir", 100, platform::FileRead::notRegularFile, ""},
        {"missing", 100, platform::FileRead::cannotOpen, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limit));
        // A FIFO with no writer would hold a blocking open for ever: the read runs under a watchdog.
        auto reading = std::async(std::launch::async, [&] { return platform::ReadWholeFile(Path(c.name), c.limit); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // A writer that comes and goes lets the stuck open return before the test fails.
            const int writer = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
            FAIL() << "the read blocked";
        }
        const platform::FileContents contents = reading.get();
        EXPECT_EQ(contents.status, c.status);
        EXPECT_EQ(contents.bytes, c.bytes);
    }
}

TEST_F(FilesTest, PrivateFilesAreTheUsersAloneFromTheFirstByte) {
    ASSERT_TRUE(platform::CreatePrivateFile(Path("created")));
    EXPECT_EQ(ModeOf(Path("created")), 0600u);
    EXPECT_EQ(Read(Path("created")), "");

    ASSERT_TRUE(platform::WritePrivateFile(Path("written"), "cookies"));
    EXPECT_EQ(ModeOf(Path("written")), 0600u);
    EXPECT_EQ(Read(Path("written")), "cookies");

    ASSERT_TRUE(platform::ReplaceFilePrivately(Path("replaced"), Path("replaced.new"), "one line\n"));
    EXPECT_EQ(ModeOf(Path("replaced")), 0600u);
    EXPECT_EQ(Read(Path("replaced")), "one line\n");
    EXPECT_FALSE(fs::exists(Path("replaced.new")));

    std::FILE* log = platform::AppendToPrivateFile(Path("appended"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(ModeOf(Path("appended")), 0600u) << "private before anything is written";
    std::fputs("first\n", log);
    std::fclose(log);
    log = platform::AppendToPrivateFile(Path("appended"));
    ASSERT_NE(log, nullptr);
    std::fputs("second\n", log);
    std::fclose(log);
    EXPECT_EQ(Read(Path("appended")), "first\nsecond\n");
}

TEST_F(FilesTest, ExistingFilesAreTruncatedOrReplacedWhole) {
    std::ofstream(Path("jar")) << "a much longer text than what comes next";
    ASSERT_TRUE(platform::WritePrivateFile(Path("jar"), "short"));
    EXPECT_EQ(Read(Path("jar")), "short");

    std::ofstream(Path("state")) << "old state";
    std::ofstream(Path("state.part")) << "a write that was cut short";
    ASSERT_TRUE(platform::ReplaceFilePrivately(Path("state"), Path("state.part"), "new"));
    EXPECT_EQ(Read(Path("state")), "new");
    EXPECT_FALSE(fs::exists(Path("state.part")));

    std::ofstream(Path("exists")) << "kept";
    EXPECT_FALSE(platform::CreatePrivateFile(Path("exists")));
    EXPECT_EQ(Read(Path("exists")), "kept");
}

// A link planted under the name of a private file must never send its bytes elsewhere.
TEST_F(FilesTest, NoPrivateWriteGoesThroughALink) {
    std::ofstream(Path("victim")) << "untouched";
    const auto plant = [&](const std::string& name) {
        fs::remove(Path(name));
        ASSERT_EQ(symlink(Path("victim").c_str(), Path(name).c_str()), 0);
    };
    plant("jar");
    EXPECT_FALSE(platform::WritePrivateFile(Path("jar"), "secret"));
    plant("new");
    EXPECT_FALSE(platform::CreatePrivateFile(Path("new")));
    plant("log");
    EXPECT_EQ(platform::AppendToPrivateFile(Path("log")), nullptr);
    plant("account.new"); // the temporary name: removed, and the file made afresh
    EXPECT_TRUE(platform::ReplaceFilePrivately(Path("account"), Path("account.new"), "secret"));
    EXPECT_EQ(Read(Path("account")), "secret");
    EXPECT_EQ(Read(Path("victim")), "untouched");
}

TEST_F(FilesTest, AReplacementThatCannotBeRenamedLeavesNoTemporaryFile) {
    fs::create_directory(Path("account")); // in the way of the rename
    EXPECT_FALSE(platform::ReplaceFilePrivately(Path("account"), Path("account.new"), "demo\n"));
    EXPECT_FALSE(fs::exists(Path("account.new")));
    EXPECT_TRUE(fs::is_directory(Path("account")));
}

TEST_F(FilesTest, ListDirectoryGivesEveryNameButTheDots) {
    std::ofstream(Path("2017-05-06.log"));
    std::ofstream(Path(".hidden"));
    fs::create_directory(Path("sub"));
    std::vector<std::string> names = platform::ListDirectory(m_dir.string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "2017-05-06.log", "sub"}));
    EXPECT_TRUE(platform::ListDirectory(Path("missing")).empty());
}

TEST_F(FilesTest, CopyPermissionsGivesTheDownloadTheProgramsModeBits) {
    std::ofstream(Path("program"));
    std::ofstream(Path("program.tmp"));
    fs::permissions(Path("program"), fs::perms(0750));
    fs::permissions(Path("program.tmp"), fs::perms(0644));
    ASSERT_TRUE(platform::CopyPermissions(Path("program"), Path("program.tmp")));
    EXPECT_EQ(ModeOf(Path("program.tmp")), 0750u);
    EXPECT_FALSE(platform::CopyPermissions(Path("missing"), Path("program.tmp")));
}

} // namespace
