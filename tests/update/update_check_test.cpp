// The update check: the 9-byte rule from a table, and the manifest fetched from a vendor server.
#include <cctype>
#include <gtest/gtest.h>

#include "tests/update/UpdateTestSupport.h"

#include "tests/update/FakeVendor.h"
#include "update/UpdateCheck.h"

namespace {

struct ManifestCase {
    const char* name;
    std::string manifest;
    bool bNewer;
};

const ManifestCase MANIFEST_CASES[] = {
    {"equal", "v20170506", false},
    {"one day later", "v20170507", true},
    {"one year later", "v20180101", true},
    {"earlier", "v20170505", false},
    {"trailing line end", "v20170507\n", false},
    {"trailing CRLF", "v20170507\r\n", false},
    {"byte-order mark",
     "\xEF\xBB\xBF"
     "v20180",
     false},
    {"leading space", " v2017050", false},
    {"capital V", "V20170507", false},
    {"8 characters", "v2017050", false},
    {"empty", "", false},
    {"non-digits greater", "vzzzzzzzz", true},
    {"non-digits smaller", "v2017050!", false},
    // Bytes above 0x7F compare as unsigned: a signed comparison would call this older.
    {"high bytes", std::string("v\x80\x80\x80\x80\x80\x80\x80\x80"), true},
};

void PrintTo(const ManifestCase& c, std::ostream* out) {
    *out << c.name;
}

class IsNewerReleaseTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(IsNewerReleaseTest, FollowsTheNineByteRule) {
    EXPECT_EQ(IsNewerRelease(GetParam().manifest), GetParam().bNewer);
}

INSTANTIATE_TEST_SUITE_P(Manifests, IsNewerReleaseTest, ::testing::ValuesIn(MANIFEST_CASES),
                         CaseName());

TEST(CheckForUpdateTest, AsksTheVendorsManifest) {
    const struct {
        std::string manifest;
        int nExpected;
    } cases[] = {{"v20991231", 1}, {"v20170506", 0}, {"v20991231\n", 0}, {"<html>Not Found</html>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        CFakeVendor vendor({}, c.manifest);
        ASSERT_TRUE(vendor.Started());
        EXPECT_EQ(CheckForUpdate(vendor.BaseUrl()), c.nExpected);
    }
}

TEST(CheckForUpdateTest, UnreachableVendorMeansNoUpdate) {
    std::string baseUrl;
    {
        CFakeVendor vendor({});
        ASSERT_TRUE(vendor.Started());
        baseUrl = vendor.BaseUrl();
    } // stopped: its port now refuses connections
    EXPECT_EQ(CheckForUpdate(baseUrl), 0);
}

} // namespace
