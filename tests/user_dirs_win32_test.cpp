// Windows only: where the programs keep their files on Windows (platform/UserDirs.h,
// platform/TempDir.h): the user's known folders, and directories that a DACL keeps to this user.
// Linux's base directories and modes are tested in last_account_test and temp_dir_test.
#include "platform/TempDir.h"
#include "platform/UserDirs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "tests/support/Permissions.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FromUtf8;

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &path), S_OK);
    const std::string utf8 = testsupport::ToUtf8(fs::path(path));
    CoTaskMemFree(path);
    return utf8;
}

TEST(UserDirsWin32, ConfigAndStateLiveInTheUsersApplicationData) {
    EXPECT_EQ(platform::ConfigDir(), KnownFolder(FOLDERID_RoamingAppData) + "\\Orlapen");
    EXPECT_EQ(platform::StateDir(), KnownFolder(FOLDERID_LocalAppData) + "\\Orlapen");
}

TEST(UserDirsWin32, MakePrivateDirsMakesEveryMissingPartPrivate) {
    testsupport::CScratchDir scratch;
    testsupport::COpenToEverybody open(scratch.Dir());
    const std::string dir = scratch.Path("Orlapen\\logs");
    ASSERT_TRUE(platform::MakePrivateDirs(dir));
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(scratch.Path("Orlapen")));
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(dir));
    EXPECT_TRUE(platform::MakePrivateDirs(dir)) << "again, once it is there";

    // One that somebody else could enter is refused, not repaired.
    fs::create_directory(FromUtf8(scratch.Path("open")));
    ASSERT_FALSE(testsupport::IsPrivateToThisUser(scratch.Path("open")));
    EXPECT_FALSE(platform::MakePrivateDirs(scratch.Path("open")));
    EXPECT_FALSE(platform::MakePrivateDirs("relative\\dir"));
}

TEST(TempDirWin32, TheCookieDirectoryIsAPrivateOneUnderTheLocalApplicationData) {
    testsupport::CScratchDir local, shared;
    testsupport::COpenToEverybody open(local.Dir());
    const std::string dir = platform::UserTempDirIn(local.Dir().c_str(), shared.Dir());
    EXPECT_EQ(dir, local.Path("Orlapen\\temp") + "\\");
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(local.Path("Orlapen\\temp")));

    // The real one is where the header says.
    EXPECT_EQ(platform::UserTempDir(), KnownFolder(FOLDERID_LocalAppData) + "\\Orlapen\\temp\\");
}

TEST(TempDirWin32, WhenTheUsualPlaceCannotBeUsedAFreshPrivateDirectoryIsMade) {
    testsupport::CScratchDir local, shared;
    testsupport::COpenToEverybody open(local.Dir());
    fs::create_directories(FromUtf8(local.Path("Orlapen\\temp"))); // open to everybody: refused
    const std::string dir = platform::UserTempDirIn(local.Dir().c_str(), shared.Dir());
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.rfind(shared.Path("orlapen-{"), 0), 0u) << dir;
    EXPECT_TRUE(testsupport::IsPrivateToThisUser(dir.substr(0, dir.size() - 1)));
    EXPECT_EQ(platform::UserTempDirIn(nullptr, shared.Dir()), dir) << "one for the process";
}

} // namespace
