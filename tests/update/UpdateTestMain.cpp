// The update tests' main: libcurl is initialised once before any thread, as the program does.
#include <curl/curl.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_ALL);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
