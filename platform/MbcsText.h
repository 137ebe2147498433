// Code-page-936-aware byte searches and lower-casing.
//
// A double-byte character of code page 936 is a lead byte 0x81-0xFE and a trail byte 0x40-0xFE;
// a trail byte can look like ASCII, so a plain byte search could match across two characters.
// MbcsFind walks the text character by character from its start and only accepts matches that
// begin on a character boundary. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsCp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Position of the first occurrence of `needle` that starts at or after `pos` on a character
// boundary of `text` (boundaries are counted from the start of `text`), or npos. An empty needle
// matches at `pos` when pos <= text.size(). A `pos` past the end finds nothing.
std::size_t MbcsFind(std::string_view text, std::string_view needle, std::size_t pos = 0);

inline bool MbcsContains(std::string_view text, std::string_view needle) {
    return MbcsFind(text, needle) != std::string_view::npos;
}

// Lower-cases ASCII letters and the double-byte letters of 936 that have a lower-case form
// (full-width Latin, Greek, Cyrillic, ...). Every other byte stays as it is.
void MbcsLowerInPlace(std::string& text);
inline std::string MbcsLower(std::string text) {
    MbcsLowerInPlace(text);
    return text;
}

} // namespace platform
