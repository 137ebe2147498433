// The update check against the vendor's manifest. UI thread, at start-up, before any window.
#pragma once

#include <string>
#include <string_view>

// True when `manifest` names a newer release than RELEASE_TAG: exactly 9 bytes, starting with 'v',
// greater byte by byte (unsigned). Nothing is trimmed.
bool IsNewerRelease(std::string_view manifest);

// Fetches VENDOR_HOME_URL + "/update/Keswin.txt" with a client of its own; 1 when newer, else 0.
int CheckForUpdate();
// The same against another vendor address (tests point it at a local server).
int CheckForUpdate(const std::string& baseUrl);
