// GUID creation (libuuid). Any thread.
#pragma once

#include <string>

namespace platform {

// A fresh random GUID in registry form: '{', 8-4-4-4-12 upper-case hex digits, '}' (38 chars).
std::string NewGuidRegistryForm();

} // namespace platform
