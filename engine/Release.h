// The program's release tag and the vendor's address, fixed at build time.
#pragma once

// "v" and the release date as eight digits; compared byte by byte with the update manifest.
extern const char RELEASE_TAG[];
// The vendor's home page: http:// and the host, no trailing slash (build setting ORLAPEN_VENDOR_URL).
extern const char VENDOR_HOME_URL[];
