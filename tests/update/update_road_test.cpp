// The update road on real files in a sandbox, with a fake vendor server and the dialog played
// without a window: the swap and the hand-over to the new program, and every failure road.
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

#include "platform/Process.h"
#include "platform/ProgramArchitecture.h"
#include "tests/update/FakeVendor.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/SelfReplace.h"
#include "update/UpdateRoadCore.h"

#ifndef HANDOVER_PROGRAM
#error "HANDOVER_PROGRAM must name the test's helper program"
#endif

namespace {

struct MessageShown {
    std::string text;
    std::string caption;
};

// The running program P is a copy of the helper program; the vendor serves another copy, signed.
class UpdateRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_sandbox.Dir().empty());
        m_strOldProgram = ReadFileBytes(HANDOVER_PROGRAM);
        ASSERT_FALSE(m_strOldProgram.empty());
        ASSERT_TRUE(WriteFileBytes(P(), m_strOldProgram, 0755));

        m_env.trustedKeys = {m_key.publicKey};
        m_env.sleep = [this](unsigned ms) { m_pauses.push_back(ms); };
        m_env.runDialog = [](const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
            return RunHeadlessUpdater(files, baseUrl, true);
        };
        m_env.showMessage = [this](const std::string& text, const std::string& caption) {
            m_messages.push_back({text, caption});
        };
        m_env.openBrowser = [this](const std::string& url) {
            m_browserUrls.push_back(url);
            return true;
        };
    }

    std::string P() const { return m_sandbox.Path("Orlapen"); }
    std::string Tmp() const { return P() + ".tmp"; }
    std::string Old() const { return P() + ".old"; }

    // Runs the road against a vendor that serves `program`.
    UpdateRoadOutcome RunAgainst(const std::string& program) {
        CFakeVendor vendor({.body = program});
        EXPECT_TRUE(vendor.Started());
        m_env.strBaseUrl = vendor.BaseUrl();
        return RunUpdateRoadWith(P(), m_env);
    }

    void ExpectFailureBoxOnce() {
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text, "更新失败，请重试。如果反复出现此信息，请手动下载新版软件");
        EXPECT_EQ(m_messages[0].caption, "Orlapen");
    }

    void ExpectOldProgramInPlace() {
        EXPECT_EQ(ReadFileBytes(P()), m_strOldProgram);
        EXPECT_EQ(FileMode(P()), 0755u);
        EXPECT_FALSE(Exists(Tmp()));
        EXPECT_FALSE(Exists(Old()));
    }

    CSandbox m_sandbox;
    CTestKey m_key = CTestKey::Make();
    std::string m_strOldProgram;
    CUpdateRoadEnv m_env;
    std::vector<unsigned> m_pauses;
    std::vector<MessageShown> m_messages;
    std::vector<std::string> m_browserUrls;
};

TEST_F(UpdateRoadTest, SwapsInTheSignedProgramAndHandsOverTheOldFile) {
    const std::string newProgram = m_key.Sign(m_strOldProgram);
    std::vector<pid_t> started;
    m_env.startProgram = [&](const std::string& program, const std::string& argument) {
        const auto pid = static_cast<pid_t>(platform::SpawnProgram(program, {argument}));
        started.push_back(pid);
        return pid > 0;
    };

    EXPECT_EQ(RunAgainst(newProgram), UpdateRoadOutcome::swapped);

    ASSERT_EQ(started.size(), 1u);
    ASSERT_GT(started[0], 0);
    int status = -1;
    bool bExited = false;
    for (int i = 0; i < 3000 && !bExited; ++i) { // at most 30 s
        bExited = waitpid(started[0], &status, WNOHANG) == started[0];
        if (!bExited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(bExited) << "the new program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The new program ran from P, with P.old as its one argument, and deleted P.old.
    EXPECT_EQ(ReadFileBytes(P() + ".args"), P() + "\n" + Old() + "\n");
    EXPECT_EQ(ReadFileBytes(P()), newProgram);
    EXPECT_EQ(FileMode(P()), 0755u);
    EXPECT_FALSE(Exists(Old()));
    EXPECT_FALSE(Exists(Tmp()));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_pauses, (std::vector<unsigned>{100, 100, 100}));
}

// A release refused for what the vendor served is remembered under the tag the manifest named; a
// download that never arrived (the network's fault) is not, so the next start tries again.
TEST_F(UpdateRoadTest, RecordsTheOfferedTagOnlyWhenTheReleaseItselfIsRefused) {
    const CTestKey otherKey = CTestKey::Make();
    std::string tampered = m_key.Sign(m_strOldProgram);
    tampered[10] ^= 0x01;
    const struct {
        const char* name;
        ProgramReply reply;
        bool bRecorded;
    } cases[] = {
        {"untrusted key", {.body = otherKey.Sign(m_strOldProgram)}, true},
        {"bad signature", {.body = tampered}, true},
        {"tag not newer", {.body = m_key.Sign(m_strOldProgram, "v20170506")}, true},
        {"unsigned file", {.body = m_strOldProgram}, true},
        {"not found", {.nStatus = 404, .body = "<html>Not Found</html>"}, false},
        {"cut short", {.body = m_key.Sign(m_strOldProgram), .nCutAt = 1000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> recorded;
        m_env.strOfferedTag = "v20991231";
        m_env.recordRefusal = [&](const std::string& tag) { recorded.push_back(tag); };
        m_messages.clear();
        m_browserUrls.clear();
        CFakeVendor vendor(c.reply);
        ASSERT_TRUE(vendor.Started());
        m_env.strBaseUrl = vendor.BaseUrl();
        const UpdateRoadOutcome outcome = RunUpdateRoadWith(P(), m_env);
        EXPECT_NE(outcome, UpdateRoadOutcome::swapped);
        EXPECT_EQ(recorded, c.bRecorded ? std::vector<std::string>{"v20991231"} : std::vector<std::string>{});
        ExpectOldProgramInPlace();
    }
}

// A Windows copy swaps in only a program for its own processor, checked once the signature has
// passed: anything else is refused as a bad signature is (the box, the tag remembered, the program
// left alone), with a pane line saying what the download was. A copy with no processor to check
// (Linux, nOwnMachine 0) takes any signed file, as before.
TEST_F(UpdateRoadTest, SwapsInOnlyAProgramForItsOwnProcessor) {
    const std::string x64 = ReadPeSample("x86_64.exe"), i686 = ReadPeSample("i686.exe"),
                      dll = ReadPeSample("x86_64.dll");
    if (x64.empty() || i686.empty() || dll.empty())
        GTEST_SKIP() << "no mingw-w64 compiler made the sample programs";
    const CTestKey otherKey = CTestKey::Make();
    const struct {
        const char* name;
        std::string served;
        std::uint16_t nOwn;
        bool bSwapped;
        std::string note; // the pane line; none when empty
        bool bRecorded;
    } cases[] = {
        {"32-bit release on the 64-bit build", m_key.Sign(i686), platform::PE_MACHINE_AMD64, false,
         "下载的新版本是 32 位 Windows 程序，不能替换本机的 64 位版本，未更新", true},
        {"64-bit release on the 32-bit build", m_key.Sign(x64), platform::PE_MACHINE_I386, false,
         "下载的新版本是 64 位 Windows 程序，不能替换本机的 32 位版本，未更新", true},
        {"signed DLL", m_key.Sign(dll), platform::PE_MACHINE_AMD64, false,
         "下载的文件是程序库（DLL），不是 Windows 程序，未更新", true},
        {"signed Linux program", m_key.Sign(m_strOldProgram), platform::PE_MACHINE_AMD64, false,
         "下载的文件不是 Windows 程序，未更新", true},
        // The signature is checked first: a stranger's file gets no line about what it claims to be.
        {"32-bit release signed by an untrusted key", otherKey.Sign(i686), platform::PE_MACHINE_AMD64, false, "",
         true},
        {"64-bit release on the 64-bit build", m_key.Sign(x64), platform::PE_MACHINE_AMD64, true, "", false},
        {"32-bit release on the 32-bit build", m_key.Sign(i686), platform::PE_MACHINE_I386, true, "", false},
        {"Windows program on Linux", m_key.Sign(i686), 0, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(P(), m_strOldProgram, 0755));
        std::remove(Old().c_str());
        m_messages.clear();
        std::vector<std::string> notes, recorded, started;
        m_env.nOwnMachine = c.nOwn;
        m_env.strOfferedTag = "v20991231";
        m_env.recordRefusal = [&](const std::string& tag) { recorded.push_back(tag); };
        m_env.showNote = [&](const std::string& line) {
            notes.push_back(line);
            EXPECT_TRUE(m_messages.empty()) << "the line comes before the box, to be there while it shows";
        };
        m_env.startProgram = [&](const std::string& program, const std::string&) {
            started.push_back(program);
            return true;
        };

        const UpdateRoadOutcome outcome = RunAgainst(c.served);

        EXPECT_EQ(recorded, c.bRecorded ? std::vector<std::string>{"v20991231"} : std::vector<std::string>{});
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        if (c.bSwapped) {
            EXPECT_EQ(outcome, UpdateRoadOutcome::swapped);
            EXPECT_EQ(ReadFileBytes(P()), c.served);
            EXPECT_EQ(started, std::vector<std::string>{P()});
            EXPECT_TRUE(m_messages.empty());
        } else {
            EXPECT_EQ(outcome, UpdateRoadOutcome::failed);
            ExpectOldProgramInPlace();
            ExpectFailureBoxOnce();
            EXPECT_TRUE(started.empty());
        }
    }
}

TEST_F(UpdateRoadTest, BadSignatureLeavesTheProgramAlone) {
    std::string tampered = m_key.Sign(m_strOldProgram);
    tampered[10] ^= 0x01;
    bool bStarted = false;
    m_env.startProgram = [&](const std::string&, const std::string&) { return bStarted = true; };

    EXPECT_EQ(RunAgainst(tampered), UpdateRoadOutcome::failed);
    ExpectOldProgramInPlace();
    ExpectFailureBoxOnce();
    EXPECT_FALSE(bStarted);
}

TEST_F(UpdateRoadTest, ThisBuildsOwnKeysRefuseATestSignedProgram) {
    m_env.trustedKeys = BuildVendorKeys(); // the product's setting; empty unless the build names keys
    EXPECT_EQ(RunAgainst(m_key.Sign(m_strOldProgram)), UpdateRoadOutcome::failed);
    ExpectOldProgramInPlace();
    ExpectFailureBoxOnce();
}

TEST_F(UpdateRoadTest, FailedSecondRenameRestoresTheProgram) {
    m_env.renameNoReplace = [this](const std::string& from, const std::string& to) {
        return from != Tmp() && platform::RenameNoReplace(from, to);
    };
    bool bStarted = false;
    m_env.startProgram = [&](const std::string&, const std::string&) { return bStarted = true; };

    EXPECT_EQ(RunAgainst(m_key.Sign(m_strOldProgram)), UpdateRoadOutcome::failed);
    ExpectOldProgramInPlace();
    ExpectFailureBoxOnce();
    EXPECT_FALSE(bStarted);
}

TEST_F(UpdateRoadTest, NewProgramThatCannotStartIsSwappedBackOut) {
    // Signed properly but not a program the system can run: the real start fails with ENOEXEC.
    // The swap back is tried with an exchange and, as on file systems without one, with renames.
    for (bool bCanExchange : {true, false}) {
        SCOPED_TRACE(bCanExchange ? "exchange" : "two renames");
        m_messages.clear();
        m_env.startProgram = StartProgram;
        if (!bCanExchange)
            m_env.renameExchange = [](const std::string&, const std::string&) { return false; };
        EXPECT_EQ(RunAgainst(m_key.Sign(std::string(4096, '\x7F'))), UpdateRoadOutcome::failed);
        ExpectOldProgramInPlace();
        ExpectFailureBoxOnce();
    }
}

TEST_F(UpdateRoadTest, CancelDeletesTheDownload) {
    std::string target;
    m_env.runDialog = [&](const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
        EXPECT_EQ(files.size(), 1u) << "a copy that is the program alone downloads the program alone";
        target = files.at(0).strTarget;
        RunHeadlessUpdater(files, baseUrl, false);
        EXPECT_TRUE(Exists(target)) << "the download should have completed before the cancel";
        return false;
    };
    EXPECT_EQ(RunAgainst(m_key.Sign(m_strOldProgram)), UpdateRoadOutcome::cancelled);
    EXPECT_EQ(target, Tmp());
    ExpectOldProgramInPlace();
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_browserUrls.empty());
}

TEST_F(UpdateRoadTest, OkWithoutANewFileOpensTheHomePage) {
    CFakeVendor vendor({.nStatus = 404, .body = "<html>Not Found</html>"});
    ASSERT_TRUE(vendor.Started());
    m_env.strBaseUrl = vendor.BaseUrl();

    EXPECT_EQ(RunUpdateRoadWith(P(), m_env), UpdateRoadOutcome::homePage);
    EXPECT_EQ(m_browserUrls, std::vector<std::string>{vendor.BaseUrl()});
    ExpectOldProgramInPlace();
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(UpdateRoadTest, LeftoversAreDeletedBeforeTheDialog) {
    ASSERT_TRUE(WriteFileBytes(Tmp(), "stale download"));
    ASSERT_TRUE(WriteFileBytes(Old(), "previous program"));
    bool bClean = false;
    m_env.runDialog = [&](const std::vector<ReleaseFile>&, const std::string&) {
        bClean = !Exists(Tmp()) && !Exists(Old());
        return false;
    };
    EXPECT_EQ(RunUpdateRoadWith(P(), m_env), UpdateRoadOutcome::cancelled);
    EXPECT_TRUE(bClean);
}

TEST_F(UpdateRoadTest, PathTooLongIsAFailedUpdate) {
    // 255 bytes + ".tmp" = 259 fits; one more does not.
    const struct {
        std::size_t nLength;
        bool bRefused;
    } cases[] = {{255, false}, {256, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLength);
        const std::string path = "/" + std::string(c.nLength - 1, 'p');
        EXPECT_EQ(MakeUpdatePaths(path).has_value(), !c.bRefused);
    }
    m_messages.clear();
    bool bDialog = false;
    m_env.runDialog = [&](const std::vector<ReleaseFile>&, const std::string&) { return bDialog = true; };
    EXPECT_EQ(RunUpdateRoadWith("/" + std::string(255, 'p'), m_env), UpdateRoadOutcome::failed);
    EXPECT_FALSE(bDialog);
    ASSERT_EQ(m_messages.size(), 1u);
}

TEST_F(UpdateRoadTest, ExceptionOnTheRoadShowsTheFailureBox) {
    m_env.runDialog = [](const std::vector<ReleaseFile>&, const std::string&) -> bool {
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(RunUpdateRoadWith(P(), m_env), UpdateRoadOutcome::failed);
    ExpectOldProgramInPlace();
    ExpectFailureBoxOnce();
}

// A Windows installation: the command-line program C beside P updates with it, from the same
// release, or neither does.
class PartnerUpdateRoadTest : public UpdateRoadTest {
protected:
    void SetUp() override {
        UpdateRoadTest::SetUp();
        ASSERT_TRUE(WriteFileBytes(C(), OLD_CLI, 0755));
        m_env.strPartnerUrlPath = PARTNER_URL_PATH;
        m_env.findPartner = [this](const std::string&) { return C(); };
        m_env.startProgram = [this](const std::string& program, const std::string& argument) {
            m_started.push_back({program, argument});
            return true;
        };
        m_env.renameNoReplace = [this](const std::string& from, const std::string& to) {
            m_renames.push_back(Name(from) + " -> " + Name(to));
            return platform::RenameNoReplace(from, to);
        };
    }

    std::string C() const { return m_sandbox.Path("orlapen-cli"); }
    std::string Name(const std::string& path) const { return path.substr(m_sandbox.Dir().size() + 1); }

    UpdateRoadOutcome RunAgainst(const std::string& program, const std::string& partner) {
        CFakeVendor vendor({.body = program}, "v20991231", partner);
        EXPECT_TRUE(vendor.Started());
        m_env.strBaseUrl = vendor.BaseUrl();
        return RunUpdateRoadWith(P(), m_env);
    }

    void ExpectBothAsTheyWere() {
        ExpectOldProgramInPlace();
        EXPECT_EQ(ReadFileBytes(C()), OLD_CLI);
        EXPECT_EQ(FileMode(C()), 0755u);
        EXPECT_FALSE(Exists(C() + ".tmp"));
        EXPECT_FALSE(Exists(C() + ".old"));
    }

    const std::string OLD_CLI = "command-line program, installed";
    std::vector<std::vector<std::string>> m_started;
    std::vector<std::string> m_renames;
};

TEST_F(PartnerUpdateRoadTest, SwapsInBothProgramsOfTheRelease) {
    const std::string newProgram = m_key.Sign(m_strOldProgram);
    const std::string newCli = m_key.Sign("command-line program, new");

    EXPECT_EQ(RunAgainst(newProgram, newCli), UpdateRoadOutcome::swapped);

    EXPECT_EQ(ReadFileBytes(P()), newProgram);
    EXPECT_EQ(ReadFileBytes(C()), newCli);
    EXPECT_EQ(FileMode(C()), 0755u) << "the download takes the installed program's permissions";
    EXPECT_FALSE(Exists(Tmp()));
    EXPECT_FALSE(Exists(C() + ".tmp"));
    // The previous files stay until the new program has started and deletes them.
    EXPECT_EQ(ReadFileBytes(Old()), m_strOldProgram);
    EXPECT_EQ(ReadFileBytes(C() + ".old"), OLD_CLI);
    // The program first: a process that ends between the two leaves the new program, which
    // finishes the swap at its start.
    EXPECT_EQ(m_renames, (std::vector<std::string>{"Orlapen -> Orlapen.old", "Orlapen.tmp -> Orlapen",
                                                   "orlapen-cli -> orlapen-cli.old",
                                                   "orlapen-cli.tmp -> orlapen-cli"}));
    EXPECT_EQ(m_started, (std::vector<std::vector<std::string>>{{P(), Old()}}));
    EXPECT_TRUE(m_messages.empty());
}

// A release is verified whole before anything is replaced: a second program that fails any check
// refuses the release (remembered, as a bad program file is), and one that never arrives is a failed
// download (the home page, not remembered).
TEST_F(PartnerUpdateRoadTest, RefusesTheWholeReleaseWhenTheSecondProgramFails) {
    const CTestKey otherKey = CTestKey::Make();
    std::string tampered = m_key.Sign("command-line program, new");
    tampered[5] ^= 0x01;
    const struct {
        const char* name;
        std::string partner; // empty: the vendor has none
        UpdateRoadOutcome outcome;
        bool bRecorded;
    } cases[] = {
        {"bad signature", tampered, UpdateRoadOutcome::failed, true},
        {"untrusted key", otherKey.Sign("command-line program, new"), UpdateRoadOutcome::failed, true},
        {"signed for another release", m_key.Sign("command-line program, new", "v20991230"),
         UpdateRoadOutcome::failed, true},
        {"unsigned", "command-line program, new", UpdateRoadOutcome::failed, true},
        {"not on the server", "", UpdateRoadOutcome::homePage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        m_renames.clear();
        std::vector<std::string> recorded;
        m_env.strOfferedTag = "v20991231";
        m_env.recordRefusal = [&](const std::string& tag) { recorded.push_back(tag); };

        EXPECT_EQ(RunAgainst(m_key.Sign(m_strOldProgram), c.partner), c.outcome);

        EXPECT_EQ(recorded, c.bRecorded ? std::vector<std::string>{"v20991231"} : std::vector<std::string>{});
        ExpectBothAsTheyWere();
        EXPECT_TRUE(m_renames.empty()) << "nothing is replaced before the release is verified whole";
        EXPECT_TRUE(m_started.empty());
        if (c.outcome == UpdateRoadOutcome::failed)
            ExpectFailureBoxOnce();
    }
}

// Every rename of the swap can fail, and so can the new program's start: whatever was swapped is
// put back, both programs as they were.
TEST_F(PartnerUpdateRoadTest, AFailureHalfWayPutsBothBack) {
    const struct {
        const char* name;
        std::string failingRename; // as m_renames records it; empty: the start fails
        bool bCanExchange;
    } cases[] = {
        {"program cannot move aside", "Orlapen -> Orlapen.old", true},
        {"new program cannot move in", "Orlapen.tmp -> Orlapen", true},
        {"command-line program cannot move aside", "orlapen-cli -> orlapen-cli.old", true},
        {"command-line program cannot move aside, no exchange", "orlapen-cli -> orlapen-cli.old", false},
        {"new command-line program cannot move in", "orlapen-cli.tmp -> orlapen-cli", true},
        {"new program cannot start", "", true},
        {"new program cannot start, no exchange", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        m_started.clear();
        bool bFailed = false;
        m_env.renameNoReplace = [&](const std::string& from, const std::string& to) {
            if (!bFailed && Name(from) + " -> " + Name(to) == c.failingRename) {
                bFailed = true;
                return false;
            }
            return platform::RenameNoReplace(from, to);
        };
        if (c.bCanExchange)
            m_env.renameExchange = platform::RenameExchange;
        else
            m_env.renameExchange = [](const std::string&, const std::string&) { return false; };
        m_env.startProgram = [&](const std::string& program, const std::string& argument) {
            m_started.push_back({program, argument});
            return !c.failingRename.empty();
        };

        EXPECT_EQ(RunAgainst(m_key.Sign(m_strOldProgram), m_key.Sign("command-line program, new")),
                  UpdateRoadOutcome::failed);

        EXPECT_EQ(bFailed, !c.failingRename.empty()) << "the rename meant to fail was never tried";
        EXPECT_EQ(m_started.size(), c.failingRename.empty() ? 1u : 0u);
        ExpectBothAsTheyWere();
        ExpectFailureBoxOnce();
    }
}

// A copy that is the program alone, or a release that names no command-line program, updates the
// program alone, as before.
TEST_F(PartnerUpdateRoadTest, TheProgramAloneUpdatesAlone) {
    for (bool bReleaseHasPartner : {true, false}) {
        SCOPED_TRACE(bReleaseHasPartner ? "copy without a command-line program" : "release without one");
        ASSERT_TRUE(WriteFileBytes(P(), m_strOldProgram, 0755));
        std::remove(Old().c_str());
        m_renames.clear();
        if (bReleaseHasPartner)
            m_env.findPartner = [](const std::string&) { return std::string(); };
        else
            m_env.strPartnerUrlPath.clear();
        std::vector<std::size_t> fileCounts;
        m_env.runDialog = [&](const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
            fileCounts.push_back(files.size());
            return RunHeadlessUpdater(files, baseUrl, true);
        };
        const std::string newProgram = m_key.Sign(m_strOldProgram);

        EXPECT_EQ(RunAgainst(newProgram, m_key.Sign("command-line program, new")), UpdateRoadOutcome::swapped);

        EXPECT_EQ(fileCounts, std::vector<std::size_t>{1});
        EXPECT_EQ(ReadFileBytes(P()), newProgram);
        EXPECT_EQ(ReadFileBytes(C()), OLD_CLI);
        EXPECT_EQ(m_renames, (std::vector<std::string>{"Orlapen -> Orlapen.old", "Orlapen.tmp -> Orlapen"}));
    }
}

TEST(DeleteHandedOverFileTest, DeletesOnlyTheExactOldFile) {
    CSandbox sandbox;
    const std::string program = sandbox.Path("Orlapen");
    const struct {
        const char* name;
        std::string argument;
        bool bDeleted;
    } cases[] = {
        {"exact P.old", program + ".old", true},
        {"other case", sandbox.Path("ORLAPEN.OLD"), false},
        {"other file", sandbox.Path("notes.txt"), false},
        {"P itself", program, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(c.argument, "x"));
        DeleteHandedOverFile(program, c.argument);
        EXPECT_EQ(!Exists(c.argument), c.bDeleted);
    }
}

TEST(ProgramTitleTest, IsTheFileNameWithoutExtension) {
    EXPECT_EQ(ProgramTitle("/opt/orlapen/Orlapen"), "Orlapen");
    EXPECT_EQ(ProgramTitle("/opt/orlapen/Orlapen.bin"), "Orlapen");
    EXPECT_EQ(ProgramTitle("/opt/.hidden"), ".hidden");
}

} // namespace
