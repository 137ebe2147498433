// The desktop's browser opened for the vendor's home page: OpenInBrowser starts the opener it
// names (xdg-open, found through PATH) with the address as its one argument, byte for byte and
// without a shell in between. PATH points at a scratch opener that records its arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/update/UpdateTestSupport.h"
#include "update/ProcessStart.h"

namespace {

class OpenInBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_strSavedPath = path ? path : "";
        ASSERT_TRUE(std::filesystem::create_directory(m_sandbox.Path("bin")));
        ASSERT_TRUE(std::filesystem::create_directory(m_sandbox.Path("nothing")));
        // NUL after each argument, written whole before the file appears under its name.
        ASSERT_TRUE(WriteFileBytes(m_sandbox.Path("bin/xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + m_sandbox.Path("argv.part") +
                                       "' && /bin/mv '" + m_sandbox.Path("argv.part") + "' '" + Record() + "'\n",
                                   0755));
    }

    void TearDown() override {
        setenv("PATH", m_strSavedPath.c_str(), 1);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::string Record() const { return m_sandbox.Path("argv"); }

    // The opener's arguments, NUL after each, once it has run (empty when it did not within 10 s).
    std::string WaitForRecord() {
        for (int i = 0; i < 1000 && !Exists(Record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFileBytes(Record());
    }

    CSandbox m_sandbox;
    std::string m_strSavedPath;
};

TEST_F(OpenInBrowserTest, StartsTheOpenerWithTheAddressAsItsOneArgument) {
    const std::string marker = m_sandbox.Path("a-shell-ran-this");
    const std::string urls[] = {
        "http://127.0.0.1:8080/",
        "http://127.0.0.1/a b?x=1&y=2;$(/usr/bin/touch " + marker + ")`/usr/bin/touch " + marker + "`|*",
        "http://127.0.0.1/q?a='1'&b=\"2\"\\ <>#",
    };
    setenv("PATH", m_sandbox.Path("bin").c_str(), 1);
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        std::remove(Record().c_str());
        EXPECT_TRUE(OpenInBrowser(url));
        EXPECT_EQ(WaitForRecord(), url + std::string(1, '\0'));
    }
    EXPECT_FALSE(Exists(marker)) << "the address went through a shell";
}

TEST_F(OpenInBrowserTest, NoOpenerInPathIsReported) {
    setenv("PATH", m_sandbox.Path("nothing").c_str(), 1);
    EXPECT_FALSE(OpenInBrowser("http://127.0.0.1/"));
}

} // namespace
