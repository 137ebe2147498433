// The update check against the vendor's manifest. Any thread: the desktop program asks on a thread
// of its own while its main window is up (update/UpdateOffer.h).
//
// The manifest is fetched with a request of its own that gives up after MANIFEST_CONNECT_MS to
// connect (name resolution included) and MANIFEST_TOTAL_MS in all, or as soon as libcurl next looks
// at the abandon flag (within about a second) once another thread has set it. No cookie file is
// written.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

inline constexpr long MANIFEST_CONNECT_MS = 3000;
inline constexpr long MANIFEST_TOTAL_MS = 5000;

// True when `manifest` names a newer release than RELEASE_TAG: exactly 9 bytes, starting with 'v',
// greater byte by byte (unsigned). Nothing is trimmed.
bool IsNewerRelease(std::string_view manifest);

// The tag the manifest at baseUrl + UpdateManifestPath() (update/VendorPaths.h) names when it is
// newer than RELEASE_TAG; nullopt when it is not, or when the vendor cannot be asked within the
// limits, or when `pAbandon` (may be null) was set before it had the answer.
std::optional<std::string> FetchNewerRelease(const std::string& baseUrl, long nConnectMs = MANIFEST_CONNECT_MS,
                                             long nTotalMs = MANIFEST_TOTAL_MS,
                                             const std::atomic<bool>* pAbandon = nullptr);

// 1 when the manifest at VENDOR_HOME_URL (or `baseUrl`) names a newer release, else 0.
int CheckForUpdate();
int CheckForUpdate(const std::string& baseUrl);
