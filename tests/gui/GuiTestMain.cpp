// Entry of the GUI tests: wxWidgets is set up (GTK on the display in DISPLAY) without running a
// main loop of its own: a test either shows a window modelessly and pumps events itself
// (GuiTestSupport.h), or shows a dialog modally, as the program does, and plays the user from a
// timer inside the modal loop (ModalScript.h).
//
// The dialog remembers accounts and the program writes run logs in the user's directories: every
// test gets fresh ones of its own (XDG_CONFIG_HOME, XDG_STATE_HOME) in a scratch directory, so no
// test reads or writes the real home directory.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class CGuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

class CUserDirsPerTest : public testing::EmptyTestEventListener {
public:
    explicit CUserDirsPerTest(std::filesystem::path scratch) : m_scratch(std::move(scratch)) {}

    void OnTestStart(const testing::TestInfo&) override {
        const std::filesystem::path home = m_scratch / std::to_string(++m_nTests);
        for (const char* name : {"config", "state"})
            std::filesystem::create_directories(home / name);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    }

private:
    std::filesystem::path m_scratch;
    int m_nTests = 0;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CGuiTestApp);

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    char pattern[] = "/tmp/orlapen-gui-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path scratch = pattern;
    // Also for anything that finds the home directory through HOME.
    setenv("HOME", scratch.c_str(), 1);
    testing::UnitTest::GetInstance()->listeners().Append(new CUserDirsPerTest(scratch));

    curl_global_init(CURL_GLOBAL_ALL);
    int result = 1;
    if (wxEntryStart(argc, argv)) {
        result = RUN_ALL_TESTS();
        wxEntryCleanup();
    } else {
        std::fprintf(stderr, "cannot start the GUI: is DISPLAY set (run under xvfb-run -a)?\n");
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return result;
}
