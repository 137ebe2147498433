// Lower-case forms of Unicode characters, as the system's own tables give them (the C library's
// UTF-8 locale on Linux, the invariant locale's mapping on Windows). MbcsText.cpp builds its table
// for code page 936 from it once. Internal to platform/. Any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Replaces each code point with its lower-case form (itself when it has none). False, with the
// code points unchanged, when the system cannot say: the caller then falls back on its own list.
bool LowerCodePoints(std::vector<std::uint32_t>& codePoints);

} // namespace platform
