// The vendor's signing tool, run as the vendor runs it: keygen, sign, verify.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateSignature.h"

#ifndef SIGN_TOOL
#error "SIGN_TOOL must name orlapen-sign"
#endif

namespace {

// What one run of the tool gave back. nExit keeps its -1 when the pipe could not be opened, so a
// run that never started can't pass for one of the exit codes the tests expect (0, 1 or 2).
struct ToolRun {
    int nExit = -1;
    std::string out;
};

// popen hands the line to a shell, so `arguments` is shell text: callers put single quotes around
// each path, and a path that itself held a single quote would break the command. Messages on
// standard error are dropped, which leaves only standard output to compare.
ToolRun RunTool(const std::string& arguments) {
    ToolRun run;
    std::FILE* pipe = popen((std::string("'") + SIGN_TOOL + "' " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    // fgets takes at most 255 characters at a time, so a longer line arrives in pieces and is
    // joined here. Reading to the end before pclose also keeps the tool from writing into a closed
    // pipe and dying before it sets its own exit code.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.out += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256,
    // which WEXITSTATUS turns back into 1.
    run.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SignToolTest, KeygenSignVerifyRoundTrip) {
    CSandbox sandbox;
    const std::string secret = sandbox.Path("vendor.key");
    const std::string in = sandbox.Path("Orlapen");
    const std::string out = sandbox.Path("Orlapen.signed");
    ASSERT_TRUE(WriteFileBytes(in, "#!/bin/sh\nexit 0\n", 0755));

    const ToolRun keygen = RunTool("keygen '" + secret + "'");
    ASSERT_EQ(keygen.nExit, 0);
    ASSERT_EQ(keygen.out.size(), 65u); // 64 hex digits and a line end
    // Without the line end the key can stand inside a later command line and be given to
    // KeyFromHex.
    const std::string publicHex = keygen.out.substr(0, 64);
    EXPECT_EQ(FileMode(secret), 0600u);
    // The same path a second time: keygen must refuse, since a replaced secret key could no longer
    // sign for the public key already handed out.
    EXPECT_EQ(RunTool("keygen '" + secret + "'").nExit, 1) << "an existing key was overwritten";

    EXPECT_EQ(RunTool("sign '" + secret + "' v20991231 '" + in + "' '" + out + "'").nExit, 0);
    // The signed copy has the input's 0755, so it can still be run.
    EXPECT_EQ(FileMode(out), 0755u);
    // The program's own check agrees with the tool.
    const std::optional<PublicKey> key = KeyFromHex(publicHex);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(VerifyUpdateFile(out, {*key}).verdict, SignatureVerdict::valid);

    const ToolRun verify = RunTool("verify " + publicHex + " '" + out + "'");
    EXPECT_EQ(verify.nExit, 0);
    EXPECT_EQ(verify.out, "v20991231\n");

    // Exit 1 means a request the tool understood and refused, 2 a command line it did not
    // understand. The rows rely on `in` and `out` from the steps above. Signing twice writes to a
    // fresh path, so that an existing output can't be the reason for its refusal.
    const struct {
        const char* name;
        std::string arguments;
        int nExit;
    } refusals[] = {
        {"unsigned file", "verify " + publicHex + " '" + in + "'", 1},
        {"other key", "verify " + std::string(64, '0') + " '" + out + "'", 1},
        {"signing twice", "sign '" + secret + "' v20991231 '" + out + "' '" + sandbox.Path("twice") + "'", 1},
        {"tag not of the form", "sign '" + secret + "' v2099 '" + in + "' '" + sandbox.Path("x") + "'", 1},
        {"output exists", "sign '" + secret + "' v20991231 '" + in + "' '" + out + "'", 1},
        {"usage", "frobnicate", 2},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(RunTool(r.arguments).nExit, r.nExit);
    }
}

// A Windows program: the tool pads it so that the code signature osslsigncode adds next starts
// right after the trailer, and it refuses a program that was code-signed first (wrong order).
TEST(SignToolTest, SignsAWindowsProgramBeforeItsCodeSignature) {
    CSandbox sandbox;
    const std::string secret = sandbox.Path("vendor.key");
    const ToolRun keygen = RunTool("keygen '" + secret + "'");
    ASSERT_EQ(keygen.nExit, 0);
    const std::optional<PublicKey> key = KeyFromHex(keygen.out.substr(0, 64));
    ASSERT_TRUE(key.has_value());

    const std::string image = MakePeImage(true);
    // A precondition of the test: with a size already divisible by 8, the image would be a weaker
    // check of the padding.
    ASSERT_NE(image.size() % 8, 0u);
    ASSERT_TRUE(WriteFileBytes(sandbox.Path("orlapen.exe"), image, 0755));
    ASSERT_EQ(RunTool("sign '" + secret + "' v20991231 '" + sandbox.Path("orlapen.exe") + "' '" +
                      sandbox.Path("Orlapen.exe") + "'")
                  .nExit,
              0);
    const std::string signedImage = ReadFileBytes(sandbox.Path("Orlapen.exe"));
    EXPECT_EQ(signedImage.size() % 8, 0u);
    // The image stays an unchanged prefix; padding and trailer only follow it.
    EXPECT_EQ(signedImage.substr(0, image.size()), image);

    // The signed image already ends on a multiple of 8, so no padding comes between trailer and
    // table. The step does change the checksum and the directory entry in the headers, and the
    // vendor's signature must still verify after that.
    const std::string codeSigned = AddCodeSignature(signedImage, std::string(64, 'c'));
    ASSERT_TRUE(WriteFileBytes(sandbox.Path("Orlapen-codesigned.exe"), codeSigned, 0755));
    EXPECT_EQ(VerifyUpdateFile(sandbox.Path("Orlapen-codesigned.exe"), {*key}).verdict, SignatureVerdict::valid);
    EXPECT_EQ(RunTool("verify " + keygen.out.substr(0, 64) + " '" + sandbox.Path("Orlapen-codesigned.exe") + "'")
                  .out,
              "v20991231\n");

    ASSERT_TRUE(WriteFileBytes(sandbox.Path("codesigned-first.exe"), AddCodeSignature(image, std::string(64, 'c')),
                               0755));
    EXPECT_EQ(RunTool("sign '" + secret + "' v20991231 '" + sandbox.Path("codesigned-first.exe") + "' '" +
                      sandbox.Path("wrong-order.exe") + "'")
                  .nExit,
              1);
    // A refusal must leave no output behind that could be taken for a signed release.
    EXPECT_FALSE(Exists(sandbox.Path("wrong-order.exe")));
}

// The guide signs the release with the tag it is about to publish, whatever the tree the tool
// was built from says; verify reports the signed tag and, with --tag, insists on it.
TEST(SignToolTest, VerifyReportsTheSignedTagWhateverTheToolsOwn) {
    CSandbox sandbox;
    const std::string secret = sandbox.Path("vendor.key");
    const std::string in = sandbox.Path("Orlapen");
    ASSERT_TRUE(WriteFileBytes(in, "#!/bin/sh\nexit 0\n", 0755));
    const ToolRun keygen = RunTool("keygen '" + secret + "'");
    ASSERT_EQ(keygen.nExit, 0);
    const std::string publicHex = keygen.out.substr(0, 64);

    // One tag older than the tree's RELEASE_TAG, one equal to it, one newer.
    for (const std::string tag : {"v20000101", "v20170506", "v20991231"}) {
        SCOPED_TRACE(tag);
        // One output for each tag, because the tool refuses to write over an existing file.
        const std::string out = sandbox.Path("Orlapen-" + tag);
        ASSERT_EQ(RunTool("sign '" + secret + "' " + tag + " '" + in + "' '" + out + "'").nExit, 0);
        const ToolRun verify = RunTool("verify " + publicHex + " '" + out + "'");
        EXPECT_EQ(verify.nExit, 0);
        EXPECT_EQ(verify.out, tag + "\n");

        // A well-formed tag that differs from the signed one is a refusal (1). A tag without its
        // "v", a missing value and an unknown option are usage errors (2). Standard output stays
        // empty in all four, so a script that reads the tag from it gets none after a failure.
        const struct {
            std::string arguments;
            int nExit;
            std::string out;
        } cases[] = {
            {"--tag " + tag, 0, tag + "\n"},
            {"--tag v19990101", 1, ""},
            {"--tag 20170506", 2, ""},
            {"--tag", 2, ""},
            {"--frob " + tag, 2, ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            const ToolRun run = RunTool("verify " + publicHex + " '" + out + "' " + c.arguments);
            EXPECT_EQ(run.nExit, c.nExit);
            EXPECT_EQ(run.out, c.out);
        }
    }
}

} // namespace
