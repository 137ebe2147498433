// The file-system services the program swap relies on: renames that never replace a file.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RenameNoReplace, NeverReplacesAnExistingTargetWhicheverWayItRenames) {
    char pattern[] = "/tmp/orlapen-files-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const struct {
        const char* name;
        bool (*rename)(const std::string&, const std::string&);
    } ways[] = {{"renameat2", platform::RenameNoReplace}, {"link and unlink", platform::RenameNoReplaceByLink}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path from = dir / "new", to = dir / "program";
        std::ofstream(from) << "new";
        std::ofstream(to) << "old";
        EXPECT_FALSE(way.rename(from, to));
        EXPECT_EQ(Read(from), "new");
        EXPECT_EQ(Read(to), "old");

        fs::remove(to);
        EXPECT_TRUE(way.rename(from, to));
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(Read(to), "new");

        EXPECT_FALSE(way.rename(dir / "missing", dir / "other"));
        EXPECT_FALSE(fs::exists(dir / "other"));
        fs::remove(to);
    }
    fs::remove_all(dir);
}

} // namespace
