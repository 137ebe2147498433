// libcurl's global set-up, once per test program before main, as the front ends do at start-up.
#include <curl/curl.h>

namespace {
[[maybe_unused]] const bool g_curlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}
