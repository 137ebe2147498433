// Entry of the GUI tests: wxWidgets is set up (GTK on the display in DISPLAY) without running a
// main loop; tests show their windows modelessly and pump events themselves (GuiTestSupport.h).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

namespace {

class CGuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CGuiTestApp);

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    curl_global_init(CURL_GLOBAL_ALL);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the GUI: is DISPLAY set (run under xvfb-run -a)?\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
