// Conversions between UTF-8 and code page 936 (GBK), the narrow text of the whole engine.
//
// Both directions follow the Windows conversion rules the engine was designed around: they never
// fail. Malformed UTF-8 and characters that code page 936 lacks come out as '?'; a byte sequence
// that is not valid 936 comes out as U+FFFD in UTF-8. No NUL is added or removed: the lengths
// carry the text.
//
// Thread-safe. The mapping tables are built once, on first use, from the system's own converter
// (platform/Cp936Decoder.h); the conversions themselves are the same code on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Utf8ToCp936(std::string_view utf8);
std::string Cp936ToUtf8(std::string_view cp936);

// Appends the UTF-8 form of code point `cp` (a character: at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string& out, std::uint32_t cp);

} // namespace platform
