// The update check against the vendor's manifest. UI thread, at start-up, before any window.
//
// The manifest is fetched with a request of its own that gives up after MANIFEST_CONNECT_MS to
// connect (name resolution included) and MANIFEST_TOTAL_MS in all, so that a silent or unreachable
// vendor delays the main window by a few seconds at most. No cookie file is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr long MANIFEST_CONNECT_MS = 3000;
inline constexpr long MANIFEST_TOTAL_MS = 5000;

// True when `manifest` names a newer release than RELEASE_TAG: exactly 9 bytes, starting with 'v',
// greater byte by byte (unsigned). Nothing is trimmed.
bool IsNewerRelease(std::string_view manifest);

// The tag the manifest at baseUrl + UPDATE_MANIFEST_PATH (update/VendorPaths.h) names when it is
// newer than RELEASE_TAG; nullopt when it is not, or when the vendor cannot be asked within the
// limits.
std::optional<std::string> FetchNewerRelease(const std::string& baseUrl, long nConnectMs = MANIFEST_CONNECT_MS,
                                             long nTotalMs = MANIFEST_TOTAL_MS);

// 1 when the manifest at VENDOR_HOME_URL (or `baseUrl`) names a newer release, else 0.
int CheckForUpdate();
int CheckForUpdate(const std::string& baseUrl);
