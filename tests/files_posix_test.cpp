// What platform/Files.h promises that only Linux can show: any user may plant a symbolic link or a
// FIFO under a name the program uses, and permissions are mode bits (files_test has the rest, on
// both systems).
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class FilesPosixTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir.Path(name); }

    testsupport::CScratchDir m_dir;
};

TEST_F(FilesPosixTest, ReadWholeFileRefusesALinkAndAFifoWithoutBlocking) {
    std::ofstream(Path("plain")) << "text";
    ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        platform::FileRead status;
    } cases[] = {{"link", platform::FileRead::symlink}, {"fifo", platform::FileRead::notRegularFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A FIFO with no writer would hold a blocking open for ever: the read runs under a watchdog.
        auto reading = std::async(std::launch::async, [&] { return platform::ReadWholeFile(Path(c.name), 100); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // A writer that comes and goes lets the stuck open return before the test fails.
            const int writer = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
            FAIL() << "the read blocked";
        }
        const platform::FileContents contents = reading.get();
        EXPECT_EQ(contents.status, c.status);
        EXPECT_EQ(contents.bytes, "");
    }
}

// A link planted under the name of a private file must never send its bytes elsewhere.
TEST_F(FilesPosixTest, NoPrivateWriteGoesThroughALink) {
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

TEST_F(FilesPosixTest, PrivateFilesAreMode0600AndADownloadTakesTheProgramsModeBits) {
    const mode_t saved = umask(0);
    ASSERT_TRUE(platform::CreatePrivateFile(Path("created")));
    ASSERT_TRUE(platform::WritePrivateFile(Path("written"), "x"));
    umask(saved);
    EXPECT_EQ(ModeOf(Path("created")), 0600u);
    EXPECT_EQ(ModeOf(Path("written")), 0600u);

    std::ofstream(Path("program"));
    std::ofstream(Path("program.tmp"));
    fs::permissions(Path("program"), fs::perms(0750));
    fs::permissions(Path("program.tmp"), fs::perms(0644));
    ASSERT_TRUE(platform::CopyPermissions(Path("program"), Path("program.tmp")));
    EXPECT_EQ(ModeOf(Path("program.tmp")), 0750u);
    EXPECT_FALSE(platform::CopyPermissions(Path("missing"), Path("program.tmp")));
}

} // namespace
