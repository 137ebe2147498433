// The update dialog's download job against a fake vendor server, with the test thread playing the
// UI thread: progress, the outcomes that count as whole or not, cancelling and stalls.
#include <algorithm>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/update/FakeVendor.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateDownload.h"

namespace {

using ::testing::Each;
using ::testing::Lt;

std::string Body(std::size_t nBytes) {
    std::string body;
    for (std::size_t i = 0; i < nBytes; ++i)
        body.push_back(static_cast<char>('a' + i % 26));
    return body;
}

class UpdateDownloadTest : public ::testing::Test {
protected:
    std::string Target() const { return m_sandbox.Path("Orlapen.tmp"); }

    CSandbox m_sandbox;
    CRecordingHandler m_handler;
};

TEST_F(UpdateDownloadTest, ProgressIsCutTowardZeroAndCompletesOnlyWhenWhole) {
    CFakeVendor vendor({.body = Body(200), .pauses = {50, 199}});
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());

    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.Percent() == 25; }));
    EXPECT_EQ(download.State(), UpdateState::downloading);
    vendor.Release();
    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.Percent() == 99; }));
    // All 199 of 200 bytes are there, yet nothing says complete.
    EXPECT_EQ(download.State(), UpdateState::downloading);
    vendor.Release();
    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; }));
    download.End();

    EXPECT_EQ(download.State(), UpdateState::complete);
    EXPECT_EQ(m_handler.m_states, std::vector<UpdateState>{UpdateState::complete});
    EXPECT_THAT(m_handler.m_percents, Each(Lt(100)));
    EXPECT_TRUE(std::is_sorted(m_handler.m_percents.begin(), m_handler.m_percents.end()));
    EXPECT_EQ(ReadFileBytes(Target()), Body(200));
}

// A release of two files downloads them one after the other; the bar runs once over both, each an
// equal share, and the release completes only when both arrived whole. When the second fails, the
// first goes too: a release arrives whole or not at all.
TEST_F(UpdateDownloadTest, AReleaseOfTwoFilesCompletesOnlyWhole) {
    for (bool bSecondThere : {true, false}) {
        SCOPED_TRACE(bSecondThere ? "both on the server" : "the second missing");
        CRecordingHandler handler;
        CFakeVendor vendor({.body = Body(200), .pauses = {100}}, "v20991231", bSecondThere ? Body(300) : "");
        ASSERT_TRUE(vendor.Started());
        const std::string second = m_sandbox.Path("orlapen-cli.exe.tmp");
        CUpdateDownload download(handler, {{"/download/Orlapen.exe", Target()}, {PARTNER_URL_PATH, second}},
                                 vendor.BaseUrl());
        ASSERT_TRUE(download.Start());

        // Half of the first file is a quarter of the release.
        ASSERT_TRUE(handler.PumpUntil(download, [&] { return download.Percent() == 25; }));
        EXPECT_EQ(download.State(), UpdateState::downloading);
        vendor.Release();
        ASSERT_TRUE(handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; }));
        download.End();

        EXPECT_THAT(handler.m_percents, Each(Lt(100)));
        EXPECT_TRUE(std::is_sorted(handler.m_percents.begin(), handler.m_percents.end()));
        if (bSecondThere) {
            EXPECT_EQ(handler.m_states, std::vector<UpdateState>{UpdateState::complete});
            EXPECT_EQ(ReadFileBytes(Target()), Body(200));
            EXPECT_EQ(ReadFileBytes(second), Body(300));
        } else {
            EXPECT_EQ(handler.m_states, std::vector<UpdateState>{UpdateState::failed});
            EXPECT_EQ(download.Outcome().httpStatus, 404);
            EXPECT_FALSE(Exists(Target()));
            EXPECT_FALSE(Exists(second));
        }
    }
}

struct FailedReplyCase {
    const char* name;
    ProgramReply reply;
};

void PrintTo(const FailedReplyCase& c, std::ostream* out) {
    *out << c.name;
}

// Each of these leaves no file and ends failed, never complete.
const FailedReplyCase FAILED_REPLIES[] = {
    {"no Content-Length", {.body = Body(200), .bAnnounceLength = false}},
    {"404 with a length", {.nStatus = 404, .body = Body(200)}},
    {"500 with a length", {.nStatus = 500, .body = Body(200)}},
    {"cut short", {.body = Body(200), .nCutAt = 150}},
    {"empty body", {.body = ""}},
};

class UpdateDownloadFailureTest : public UpdateDownloadTest,
                                  public ::testing::WithParamInterface<FailedReplyCase> {};

TEST_P(UpdateDownloadFailureTest, NeverCompletesAndDeletesTheFile) {
    CFakeVendor vendor(GetParam().reply);
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());
    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; }));
    download.End();

    EXPECT_EQ(m_handler.m_states, std::vector<UpdateState>{UpdateState::failed});
    EXPECT_FALSE(Exists(Target()));
    if (!GetParam().reply.bAnnounceLength) {
        EXPECT_TRUE(m_handler.m_percents.empty()) << "the bar moved without a size";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, UpdateDownloadFailureTest, ::testing::ValuesIn(FAILED_REPLIES),
                         CaseName());

TEST_F(UpdateDownloadTest, TargetThatCannotBeCreatedFails) {
    CFakeVendor vendor({.body = Body(200)});
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, m_sandbox.Path("missing-dir/Orlapen.tmp"), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());
    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; }));
    EXPECT_EQ(download.State(), UpdateState::failed);
}

TEST_F(UpdateDownloadTest, EndingMidDownloadAbortsJoinsAndDeletesThePartialFile) {
    CFakeVendor vendor({.body = Body(200), .pauses = {50}});
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());
    ASSERT_TRUE(m_handler.PumpUntil(download, [&] { return download.Percent() == 25; }));
    ASSERT_TRUE(Exists(Target()));

    download.End(); // the server still holds the rest back: only the callback's abort ends this
    EXPECT_EQ(g_pUpdaterDlg, nullptr);
    EXPECT_FALSE(Exists(Target()));
    EXPECT_EQ(download.Outcome().curlCode, CURLE_ABORTED_BY_CALLBACK);
    const int nWakeups = m_handler.Wakeups();
    download.ProcessNotifications();
    EXPECT_EQ(download.State(), UpdateState::failed);
    EXPECT_EQ(m_handler.Wakeups(), nWakeups) << "woken after End";
}

TEST_F(UpdateDownloadTest, EndingWithoutAnySizeAbortsToo) {
    // No length, so the callback never gets past its first check: ending must still stop it.
    CFakeVendor vendor({.body = Body(200), .bAnnounceLength = false, .pauses = {50}});
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());
    ASSERT_TRUE(vendor.WaitForPause(0));

    download.End();
    EXPECT_FALSE(Exists(Target()));
    EXPECT_EQ(download.Outcome().curlCode, CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(UpdateDownloadTest, StalledTransferFails) {
    CHttpClient::SetDownloadStallSecondsForTesting(1);
    CFakeVendor vendor({.body = Body(200), .pauses = {50}}); // never released
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload download(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(download.Start());
    const bool bEnded =
        m_handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; });
    CHttpClient::SetDownloadStallSecondsForTesting(60);
    ASSERT_TRUE(bEnded);
    download.End();
    EXPECT_EQ(download.State(), UpdateState::failed);
    EXPECT_EQ(download.Outcome().curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(Exists(Target()));
}

TEST_F(UpdateDownloadTest, SecondDownloadWhileOneRunsFailsAtOnce) {
    CFakeVendor vendor({.body = Body(200), .pauses = {50}});
    ASSERT_TRUE(vendor.Started());
    CUpdateDownload first(m_handler, Target(), vendor.BaseUrl());
    ASSERT_TRUE(first.Start());

    CRecordingHandler otherHandler;
    CUpdateDownload second(otherHandler, m_sandbox.Path("other.tmp"), vendor.BaseUrl());
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(otherHandler.m_states, std::vector<UpdateState>{UpdateState::failed});
    EXPECT_FALSE(Exists(m_sandbox.Path("other.tmp")));
    EXPECT_EQ(g_pUpdaterDlg, &first);
    first.End();
}

} // namespace
