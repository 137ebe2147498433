// The update offer without a window: the check's answer reaches the watcher only through a
// wake-up and the drain that follows, a release named during a run waits for its end, an
// unattended program is never offered anything, and a program that ends while the vendor is
// silent does not wait for it.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/ProgramArchitecture.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateOffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A watcher that counts wake-ups; the test drains on its own thread, as the window's UI thread does.
class CRecordingWatcher : public COfferHandler {
public:
    void OnOfferWakeup() override { ++m_nWakeups; }
    void OnOfferNote(const std::string& line) override { m_notes.push_back(line); }
    void OnOfferReady() override { ++m_nReady; }

    // Waits (bounded) for a wake-up beyond `seen`, then drains.
    bool DrainAfterWakeup(CUpdateOffer& offer, int seen) {
        for (auto deadline = Clock::now() + std::chrono::seconds(20); m_nWakeups <= seen;) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        offer.ProcessNotifications();
        return true;
    }

    std::atomic<int> m_nWakeups{0};
    std::vector<std::string> m_notes;
    int m_nReady = 0;
};

CStartRoadEnv AnsweringEnv(std::optional<std::string> tag) {
    CStartRoadEnv env;
    env.bSelfUpdate = true;
    env.trustedKeys = {CTestKey::Make().publicKey};
    env.fetchNewerRelease = [tag](const std::string&, const std::atomic<bool>&) { return tag; };
    return env;
}

class UpdateOfferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteFileBytes(m_strProgram, "program", 0755)); }

    CSandbox m_sandbox;
    std::string m_strProgram = m_sandbox.Path("Orlapen");
};

TEST_F(UpdateOfferTest, AReleaseNamedDuringARunIsOfferedWhenItEnds) {
    CStartRoadEnv env = AnsweringEnv("v20991231");
    env.strStatePath = m_sandbox.Path("refused-releases");
    CUpdateOffer offer(m_strProgram, {}, false, env);
    CRecordingWatcher watcher;
    offer.SetBusy(true);
    offer.Watch(&watcher);
    ASSERT_TRUE(offer.Start());

    ASSERT_TRUE(watcher.DrainAfterWakeup(offer, 0));
    EXPECT_EQ(offer.State(), OfferState::waiting);
    EXPECT_EQ(watcher.m_nReady, 0);
    ASSERT_EQ(watcher.m_notes.size(), 1u);
    EXPECT_EQ(watcher.m_notes[0], platform::Cp936ToUtf8("发现新版本 ") + "v20991231" +
                                      platform::Cp936ToUtf8("，本次学习结束后将提示更新"));

    // The end of the run wakes the watcher rather than offering from inside the caller; a next run
    // started before the drain keeps the release waiting, without a second note.
    const int seen = watcher.m_nWakeups;
    offer.SetBusy(false);
    offer.SetBusy(true);
    ASSERT_TRUE(watcher.DrainAfterWakeup(offer, seen));
    EXPECT_EQ(offer.State(), OfferState::waiting);
    EXPECT_EQ(watcher.m_nReady, 0);

    offer.SetBusy(false);
    ASSERT_TRUE(watcher.DrainAfterWakeup(offer, watcher.m_nWakeups - 1));
    EXPECT_EQ(offer.State(), OfferState::offered);
    EXPECT_EQ(watcher.m_nReady, 1);
    EXPECT_EQ(offer.OfferedTag(), "v20991231");
    EXPECT_EQ(watcher.m_notes.size(), 1u);
}

TEST_F(UpdateOfferTest, WhatIsOfferedByWhichProgram) {
    const struct {
        const char* name;
        std::optional<std::string> tag;
        bool bUnattended;
        bool bWatchLate; // the window watches only after the answer came
        OfferState expected;
    } cases[] = {
        {"a newer release", "v20991231", false, false, OfferState::offered},
        {"a newer release, watched after it was named", "v20991231", false, true, OfferState::offered},
        {"no newer release", std::nullopt, false, false, OfferState::none},
        {"an unattended program", "v20991231", true, false, OfferState::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUpdateOffer offer(m_strProgram, {}, c.bUnattended, AnsweringEnv(c.tag));
        CRecordingWatcher watcher;
        if (!c.bWatchLate)
            offer.Watch(&watcher);
        ASSERT_TRUE(offer.Start());
        if (c.bWatchLate) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            offer.Watch(&watcher);
        }
        ASSERT_TRUE(watcher.DrainAfterWakeup(offer, 0));
        EXPECT_EQ(offer.State(), c.expected);
        EXPECT_EQ(watcher.m_nReady, c.expected == OfferState::offered ? 1 : 0);
        EXPECT_TRUE(watcher.m_notes.empty());
    }
}

// The road of an offer tells the window's pane why a download of another processor's program was
// not swapped in, in the pane's UTF-8, beside the failure box.
TEST_F(UpdateOfferTest, TheRoadTellsTheWatcherWhyADownloadWasNotSwappedIn) {
    const std::string i686 = ReadPeSample("i686.exe");
    if (i686.empty())
        GTEST_SKIP() << "no mingw-w64 compiler made the sample programs";
    const CTestKey key = CTestKey::Make();
    CStartRoadEnv startEnv = AnsweringEnv("v20991231");
    startEnv.trustedKeys = {key.publicKey};
    CUpdateOffer offer(m_strProgram, {}, false, startEnv);
    CRecordingWatcher watcher;
    offer.Watch(&watcher);
    ASSERT_TRUE(offer.Start());
    ASSERT_TRUE(watcher.DrainAfterWakeup(offer, 0));
    ASSERT_EQ(offer.State(), OfferState::offered);

    CUpdateRoadEnv env;
    env.nOwnMachine = platform::PE_MACHINE_AMD64;
    env.runDialog = [&](const std::vector<ReleaseFile>& files, const std::string&) {
        return WriteFileBytes(files.at(0).strTarget, key.Sign(i686));
    };
    std::vector<std::string> boxes;
    env.showMessage = [&](const std::string& text, const std::string&) { boxes.push_back(text); };
    std::vector<std::string> recorded;
    env.recordRefusal = [&](const std::string& tag) { recorded.push_back(tag); };
    env.sleep = [](unsigned) {};

    EXPECT_EQ(offer.RunRoad(env), UpdateRoadOutcome::failed);
    EXPECT_EQ(offer.State(), OfferState::declined);
    EXPECT_EQ(watcher.m_notes, std::vector<std::string>{platform::Cp936ToUtf8(
                                   "下载的新版本是 32 位 Windows 程序，不能替换本机的 64 位版本，未更新")});
    EXPECT_EQ(boxes, std::vector<std::string>{UPDATE_FAILED_TEXT});
    EXPECT_EQ(recorded, std::vector<std::string>{"v20991231"});
    EXPECT_EQ(ReadFileBytes(m_strProgram), "program");
}

// A program started by an update gets the previous program's file; the check removes it (and
// leaves any other file named instead alone) before it answers.
TEST_F(UpdateOfferTest, TheCheckRemovesTheHandedOverFileFirst) {
    for (const std::string& name : {std::string("Orlapen.old"), std::string("notes.txt")}) {
        SCOPED_TRACE(name);
        const std::string file = m_sandbox.Path(name);
        ASSERT_TRUE(WriteFileBytes(file, "x", 0644));
        CUpdateOffer offer(m_strProgram, file, false, AnsweringEnv(std::nullopt));
        CRecordingWatcher watcher;
        offer.Watch(&watcher);
        ASSERT_TRUE(offer.Start());
        ASSERT_TRUE(watcher.DrainAfterWakeup(offer, 0));
        EXPECT_EQ(platform::FileExists(file), name != "Orlapen.old");
    }
}

// A vendor that accepts the connection and never answers: the offer goes at once (the program
// ends), the check it leaves behind gives up by itself soon after, and nothing reaches a watcher.
TEST_F(UpdateOfferTest, AnOfferThatGoesDoesNotWaitForASilentVendor) {
    CSilentVendor vendor;
    ASSERT_TRUE(vendor.Started());

    CStartRoadEnv env = AnsweringEnv(std::nullopt);
    env.strBaseUrl = vendor.BaseUrl();
    auto asked = std::make_shared<std::promise<void>>();
    auto gaveUp = std::make_shared<std::promise<std::optional<std::string>>>();
    env.fetchNewerRelease = [asked, gaveUp](const std::string& baseUrl, const std::atomic<bool>& abandon) {
        asked->set_value();
        auto tag = FetchNewerRelease(baseUrl, MANIFEST_CONNECT_MS, MANIFEST_TOTAL_MS, &abandon);
        gaveUp->set_value(tag);
        return tag;
    };
    auto gaveUpFuture = gaveUp->get_future();
    CRecordingWatcher watcher;
    auto offer = std::make_unique<CUpdateOffer>(m_strProgram, std::string(), false, env);
    offer->Watch(&watcher);
    ASSERT_TRUE(offer->Start());
    ASSERT_EQ(asked->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // connected, waiting
    const auto destroyed = Clock::now();
    offer.reset();
    const double destroySeconds = std::chrono::duration<double>(Clock::now() - destroyed).count();
    const auto start = Clock::now();
    ASSERT_EQ(gaveUpFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(gaveUpFuture.get(), std::nullopt);
    const double gaveUpSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("silent vendor: the offer went in %.4f s; its check gave up %.2f s later (limit %ld ms)\n",
                destroySeconds, gaveUpSeconds, MANIFEST_TOTAL_MS);
    EXPECT_EQ(watcher.m_nWakeups, 0) << "a check that was left still woke its old watcher";
}

} // namespace
