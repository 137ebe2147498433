#include "update/UpdateCheck.h"

#include <cstring>

#include "engine/Release.h"
#include "web/HttpClient.h"

bool IsNewerRelease(std::string_view manifest) {
    const std::string_view own(RELEASE_TAG);
    if (manifest.size() != own.size() || manifest.front() != 'v')
        return false;
    // memcmp compares as unsigned char, which is the byte order the tag is defined in.
    return std::memcmp(manifest.data(), own.data(), own.size()) > 0;
}

int CheckForUpdate() {
    return CheckForUpdate(VENDOR_HOME_URL);
}

int CheckForUpdate(const std::string& baseUrl) {
    try {
        std::string body;
        {
            CHttpClient client; // its destructor removes the cookie file before the verdict
            body = client.Get(baseUrl + "/update/Keswin.txt", "");
        }
        return IsNewerRelease(body) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
