// A start of the desktop program after an update of a Windows installation that a process left
// half-done, on real files in a sandbox: each state the road's steps can leave, and what the start
// makes of it. The road swaps the program P first and the command-line program C second.
#include <gtest/gtest.h>

#include "engine/Release.h"
#include "platform/ProgramArchitecture.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/InterruptedSwap.h"

namespace {

const std::string OLD_CLI = "command-line program, previous release";
const std::string NEW_CLI = "command-line program, this release";

class InterruptedSwapTest : public ::testing::Test {
protected:
    std::string P() const { return m_sandbox.Path("orlapen.exe"); }
    std::string C() const { return m_sandbox.Path("orlapen-cli.exe"); }
    UpdatePaths Paths() const { return *MakeUpdatePaths(P(), C()); }

    CSandbox m_sandbox;
    CTestKey m_key = CTestKey::Make();
};

TEST_F(InterruptedSwapTest, FinishesOrUndoesWhatTheRoadLeft) {
    const CTestKey stranger = CTestKey::Make();
    std::string tampered = m_key.Sign(NEW_CLI, RELEASE_TAG);
    tampered[3] ^= 0x01;
    const std::string thisRelease = m_key.Sign(NEW_CLI, RELEASE_TAG);
    // Which files are there before the start (empty: none), what the start does, and C after it.
    const struct {
        const char* name;
        std::string partner, partnerNew, partnerOld;
        bool bProgramOld;
        SwapRepair repair;
        std::string partnerAfter;
    } cases[] = {
        {"ended between the two programs", OLD_CLI, thisRelease, "", true, SwapRepair::finished, thisRelease},
        {"ended between the command-line program's renames", "", thisRelease, OLD_CLI, true, SwapRepair::finished,
         thisRelease},
        {"ended after both swaps, before the hand-over", thisRelease, "", OLD_CLI, true, SwapRepair::cleaned,
         thisRelease},
        {"command-line program moved aside, no download", "", "", OLD_CLI, true, SwapRepair::undone, OLD_CLI},
        // Not this program's release: a download the road left before it swapped anything (the
        // next release), or a file nobody should trust. The installed program stays.
        {"download of the next release", OLD_CLI, m_key.Sign(NEW_CLI, "v20991231"), "", false,
         SwapRepair::cleaned, OLD_CLI},
        {"download of an earlier release", OLD_CLI, m_key.Sign(NEW_CLI, "v20000101"), "", true,
         SwapRepair::cleaned, OLD_CLI},
        {"tampered download", OLD_CLI, tampered, "", true, SwapRepair::cleaned, OLD_CLI},
        {"download signed by another key", OLD_CLI, stranger.Sign(NEW_CLI, RELEASE_TAG), "", true,
         SwapRepair::cleaned, OLD_CLI},
        {"tampered download, command-line program moved aside", "", tampered, OLD_CLI, true, SwapRepair::undone,
         OLD_CLI},
        {"a whole copy", OLD_CLI, "", "", false, SwapRepair::none, OLD_CLI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdatePaths paths = Paths();
        for (const std::string& path : {paths.strProgram, paths.strOld, paths.strPartner, paths.strPartnerNew,
                                        paths.strPartnerOld})
            std::remove(path.c_str());
        ASSERT_TRUE(WriteFileBytes(P(), "desktop program", 0755));
        if (c.bProgramOld) {
            ASSERT_TRUE(WriteFileBytes(paths.strOld, "previous desktop program", 0755));
        }
        if (!c.partner.empty()) {
            ASSERT_TRUE(WriteFileBytes(C(), c.partner, 0755));
        }
        if (!c.partnerNew.empty()) {
            ASSERT_TRUE(WriteFileBytes(paths.strPartnerNew, c.partnerNew, 0755));
        }
        if (!c.partnerOld.empty()) {
            ASSERT_TRUE(WriteFileBytes(paths.strPartnerOld, c.partnerOld, 0755));
        }

        EXPECT_EQ(FinishInterruptedSwap(paths, {m_key.publicKey}, 0), c.repair) << SwapRepairText(c.repair);

        EXPECT_EQ(ReadFileBytes(C()), c.partnerAfter);
        EXPECT_EQ(ReadFileBytes(P()), "desktop program");
        EXPECT_FALSE(Exists(paths.strPartnerNew));
        EXPECT_FALSE(Exists(paths.strPartnerOld));
        EXPECT_FALSE(Exists(paths.strOld)) << "the previous program stays only while nothing else is left to do";
    }
}

// On Windows the command-line program left beside the new program must also be a program for this
// processor, as the road checked it.
TEST_F(InterruptedSwapTest, FinishesOnlyWithAProgramForThisProcessor) {
    const std::string x64 = ReadPeSample("x86_64.exe"), i686 = ReadPeSample("i686.exe");
    if (x64.empty() || i686.empty())
        GTEST_SKIP() << "no mingw-w64 compiler made the sample programs";
    const struct {
        const char* name;
        std::string partnerNew;
        SwapRepair repair;
    } cases[] = {
        {"64-bit program on the 64-bit build", m_key.Sign(x64, RELEASE_TAG), SwapRepair::finished},
        {"32-bit program on the 64-bit build", m_key.Sign(i686, RELEASE_TAG), SwapRepair::cleaned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdatePaths paths = Paths();
        ASSERT_TRUE(WriteFileBytes(P(), "desktop program", 0755));
        ASSERT_TRUE(WriteFileBytes(paths.strOld, "previous desktop program", 0755));
        ASSERT_TRUE(WriteFileBytes(C(), OLD_CLI, 0755));
        ASSERT_TRUE(WriteFileBytes(paths.strPartnerNew, c.partnerNew, 0755));

        EXPECT_EQ(FinishInterruptedSwap(paths, {m_key.publicKey}, platform::PE_MACHINE_AMD64), c.repair);
        EXPECT_EQ(ReadFileBytes(C()), c.repair == SwapRepair::finished ? c.partnerNew : OLD_CLI);
        EXPECT_FALSE(Exists(paths.strPartnerNew));
    }
}

TEST_F(InterruptedSwapTest, TheProgramAloneHasNothingToFinish) {
    const UpdatePaths paths = *MakeUpdatePaths(P());
    ASSERT_TRUE(WriteFileBytes(P(), "desktop program", 0755));
    ASSERT_TRUE(WriteFileBytes(paths.strOld, "previous desktop program", 0755));
    EXPECT_EQ(FinishInterruptedSwap(paths, {m_key.publicKey}, 0), SwapRepair::none);
    // The previous program is the hand-over's to delete, as before.
    EXPECT_TRUE(Exists(paths.strOld));
}

} // namespace
