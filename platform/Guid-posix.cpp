/*
 * Formats a random libuuid UUID, 36 characters and a terminating null, inside braces.
 */
#include "platform/Guid.h"

#include <uuid/uuid.h>

namespace platform {

std::string NewGuidRegistryForm() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return std::string("{") + text + "}";
}

} // namespace platform
