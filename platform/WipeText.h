// Passwords in std::string: overwritten before the memory goes back to the allocator.
#pragma once

#include <string>

namespace platform {

// Zeroes every byte the string's buffer holds (its whole capacity, so text left over from a
// longer value goes too), then empties it.
void WipeText(std::string& text);

} // namespace platform
