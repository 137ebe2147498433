// The vendor's public keys that an update must be signed with.
//
// The product trusts the keys of the build setting ORLAPEN_VENDOR_KEYS: one key, or two while a
// key is being rotated. A build without a key trusts none, so it refuses every update.
// Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "update/SignatureTrailer.h"

// "hex[,hex]": one or two keys of 64 hex digits, blanks around each allowed. Empty list for an
// empty or malformed text (a malformed setting must never widen what is trusted).
std::vector<PublicKey> ParseVendorKeys(std::string_view list);

// The keys compiled into this build.
const std::vector<PublicKey>& BuildVendorKeys();
