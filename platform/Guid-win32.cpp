/*
 * Asks COM for a GUID and prints its fields in upper-case hex, braces included.
 */
#include "platform/Guid.h"

#include <cstdio>

#include <objbase.h>

namespace platform {

std::string NewGuidRegistryForm() {
    GUID id;
    if (CoCreateGuid(&id) != S_OK)
        return {};
    // 38 characters and the terminating null; the first two bytes of Data4 form the fourth group.
    char text[39];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

} // namespace platform
