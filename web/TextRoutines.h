// Text routines of the page requests. The paced requests themselves (GetPage, PostPage,
// MakeAbsoluteUrl) are operations of CStudyTask, in engine/StudyTask.h.
//
// All text is narrow, code page 936. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The six single-byte white-space characters of the C library (0x09-0x0D, 0x20). Every byte of a
// double-byte character of code page 936 is 0x40 or above, so none of them is taken for white space.
constexpr bool IsWhiteSpaceByte(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` without the white-space bytes at either end. Inline, so that the simulated site (which
// does not link the engine) trims the same way.
constexpr std::string_view TrimWhiteSpace(std::string_view text) {
    while (!text.empty() && IsWhiteSpaceByte(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpaceByte(text.back()))
        text.remove_suffix(1);
    return text;
}

// Form encoding: ASCII letters and digits stay, the six white-space bytes become '+', every other
// byte becomes %XX (upper-case hex). Stops at the first NUL byte. No character-set conversion: a
// double-byte character becomes two triplets.
std::string UrlEncode(std::string_view text);

// Trims the six white-space bytes from both ends, then converts UTF-8 to code page 936. Never
// fails: malformed input and characters 936 lacks come out as '?'.
std::string Utf8ToAnsi(std::string_view utf8);

// The text after the first occurrence of `start` at or after `pos`, up to the next occurrence of
// `end` after it; empty when either marker is missing. Searches are code-page-aware (a match never
// begins on the trail byte of a double-byte character).
std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end,
                           std::size_t pos = 0);

// The text an HTML fragment shows, such as a link's: tags dropped, character references decoded,
// runs of white space folded to one space and trimmed at both ends. Decoded are &amp; &lt; &gt;
// &quot; &apos; &nbsp; (a space: 936 has no no-break space) and numeric references (&#39;,
// &#x4E2D;), each to its code page 936 form; a reference 936 has no character for, or one it does
// not know, stays as written. Every byte that marks HTML is ASCII, which no double-byte character
// of 936 holds as its first byte, so the scan goes byte by byte. Stops at the first NUL byte.
std::string HtmlToText(std::string_view html);
