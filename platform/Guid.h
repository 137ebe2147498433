// GUID creation (libuuid on Linux, CoCreateGuid on Windows). Any thread.
#pragma once

#include <string>

namespace platform {

// A fresh random GUID in registry form: '{', 8-4-4-4-12 upper-case hex digits, '}' (38 chars); empty
// in the unlikely case that the system cannot make one.
std::string NewGuidRegistryForm();

} // namespace platform
