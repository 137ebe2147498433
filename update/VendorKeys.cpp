/*
 * Turns the build's key setting into the trusted list, parsed once on first use and then shared by
 * reference.
 */
#include "update/VendorKeys.h"

#include "web/TextRoutines.h"

#ifndef ORLAPEN_VENDOR_KEYS
#error "ORLAPEN_VENDOR_KEYS must be set by the build (it may be empty)"
#endif

std::vector<PublicKey> ParseVendorKeys(std::string_view list) {
    std::vector<PublicKey> keys;
    if (TrimWhiteSpace(list).empty())
        return keys;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::optional<PublicKey> key = KeyFromHex(TrimWhiteSpace(list.substr(0, comma)));
        // The count is tested before the key is added, so a third key, as in "A,B,C", discards the
        // first two as well.
        if (!key || keys.size() == 2)
            return {};
        keys.push_back(*key);
        if (comma == std::string_view::npos)
            return keys;
        list.remove_prefix(comma + 1);
    }
}

const std::vector<PublicKey>& BuildVendorKeys() {
    static const std::vector<PublicKey> keys = ParseVendorKeys(ORLAPEN_VENDOR_KEYS);
    return keys;
}
