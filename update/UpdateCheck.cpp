/*
 * Asks the vendor over HTTP for a release tag and hands it on only when it is newer than this
 * program's own. FetchNewerRelease has libcurl gather the reply through CollectBody and poll the
 * abandon flag, then lets IsNewerRelease judge the body. A failed transfer and an up-to-date
 * program give the same empty result.
 */
#include "update/UpdateCheck.h"

#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "engine/Release.h"
#include "update/VendorPaths.h"

namespace {

// The manifest is 9 bytes; anything much longer is not one and need not be read to the end.
constexpr std::size_t MAX_MANIFEST_BYTES = 64;

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* userp) {
    auto& body = *static_cast<std::string*>(userp);
    const std::size_t n = size * count;
    // A return value other than n makes curl_easy_perform fail. With 60 bytes held, a 5-byte piece
    // would make 65 and is refused, while a 4-byte one still fits.
    if (body.size() + n > MAX_MANIFEST_BYTES)
        return 0; // ends the transfer: not a manifest
    body.append(data, n);
    return n;
}

// libcurl's transfer-information callback: nonzero ends the transfer.
int AbandonWhenFlagSet(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abandon = static_cast<const std::atomic<bool>*>(clientp);
    return abandon != nullptr && abandon->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

} // namespace

bool IsNewerRelease(std::string_view manifest) {
    const std::string_view own(RELEASE_TAG);
    // The size test comes first because front() on an empty view is undefined. A trailing newline
    // is enough to make the sizes differ and the manifest be rejected.
    if (manifest.size() != own.size() || manifest.front() != 'v')
        return false;
    // memcmp compares as unsigned char, which is the byte order the tag is defined in.
    return std::memcmp(manifest.data(), own.data(), own.size()) > 0;
}

std::optional<std::string> FetchNewerRelease(const std::string& baseUrl, long nConnectMs, long nTotalMs,
                                             const std::atomic<bool>* pAbandon) {
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    const std::string url = baseUrl + UpdateManifestPath();
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, nConnectMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, nTotalMs);
    // Keeps libcurl from using signals for its timeouts, which does not work reliably with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (pAbandon != nullptr) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, AbandonWhenFlagSet);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(pAbandon));
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl_easy_perform also succeeds for a 404 page, as FAILONERROR is not set, so the status is
    // tested here. The flag is read again because it may have been set after the last callback.
    if (status != 200 || !IsNewerRelease(body) || (pAbandon != nullptr && pAbandon->load()))
        return std::nullopt;
    return body;
}

int CheckForUpdate() {
    return CheckForUpdate(VENDOR_HOME_URL);
}

int CheckForUpdate(const std::string& baseUrl) {
    try {
        return FetchNewerRelease(baseUrl) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
