// UrlEncode, Utf8ToAnsi, ExtractBetween and HtmlToText.
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "web/TextRoutines.h"

using namespace std::string_view_literals;

namespace {

// The fields are views so that an input can contain NUL: a literal with the sv suffix keeps its
// full length, while a plain one is measured only up to its first NUL.
struct TextCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

TEST(UrlEncode, EncodesFormValues) {
    // Letters and digits pass, each white-space byte becomes one plus sign (so CR LF gives two),
    // and other bytes become % with two upper-case hex digits. The Chinese literal stands for its
    // code page 936 bytes, D6 D0.
    const TextCase cases[] = {
        {"space", "a b", "a+b"},
        {"plus", "a+b", "a%2Bb"},
        {"query", "x=1&y=2", "x%3D1%26y%3D2"},
        {"unreserved marks are encoded too", "A-Z_0.9", "A%2DZ%5F0%2E9"},
        {"tilde", "~", "%7E"},
        {"empty", "", ""},
        {"zhong", "中", "%D6%D0"},
        {"line break", "a\r\nb", "a++b"},
        {"every white-space byte", "\t\n\v\f\r ", "++++++"},
        {"view state", "/wEPDw==", "%2FwEPDw%3D%3D"},
        {"stops at the first NUL", "ab\0cd"sv, "ab"},
        {"leading NUL", "\0ab"sv, ""},
        {"control byte", "\x01\x7F", "%01%7F"},
    };
    // The trace puts the case's name into a failure message, and EXPECT lets the remaining cases
    // run after one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlEncode(c.input), c.expected);
    }
}

TEST(UrlEncode, NoByteFrom0x80UpPassesUnchanged) {
    // The counter is wider than a byte so that it can pass 0xFF and end the loop. Each byte is
    // sent alone, so half of a two-byte character is encoded too: 0x81 gives %81.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", b);
        EXPECT_EQ(UrlEncode(std::string(1, static_cast<char>(b))), expected);
    }
}

// pos is where the search for the start marker begins. An empty expected value covers both a
// missing marker and a value that is really empty.
struct ExtractCase {
    const char* name;
    std::string_view text;
    std::string_view start;
    std::string_view end;
    std::size_t pos;
    std::string_view expected;
};

TEST(ExtractBetween, CutsTheValueBetweenMarkers) {
    // In the first text "id=" stands at 2 and 10, so searching from 2 finds x and from 3 finds y.
    // Matching goes by whole characters: 0x81 takes the next byte as its second half, so in
    // "v=\x81;;" the first semicolon belongs to the value and the second ends it. Literals are
    // split after a hex escape where the next letter would be read as another hex digit.
    const ExtractCase cases[] = {
        {"first value", "a id=x; b id=y;", "id=", ";", 0, "x"},
        {"longer start marker", "a id=x; b id=y;", "b id=", ";", 0, "y"},
        {"start marker missing", "a id=x; b id=y;", "z=", ";", 0, ""},
        {"end marker missing", "a id=x; b id=y;", "id=", "#", 0, ""},
        {"from a position past the first occurrence", "a id=x; b id=y;", "id=", ";", 3, "y"},
        {"from the position of an occurrence", "a id=x; b id=y;", "id=", ";", 2, "x"},
        {"position at the end", "a id=x;", "id=", ";", 7, ""},
        {"position past the end", "a id=x;", "id=", ";", 100, ""},
        {"empty value", "id=;", "id=", ";", 0, ""},
        {"end marker right at the start marker is not used", "v=;x;", "v=;", ";", 0, "x"},
        {"value in Chinese", "<span>张三</span>", "<span>", "</span>", 0, "张三"},
        {"start marker on a trail byte is skipped",
         "\x81"
         "a=1;a=2;",
         "a=", ";", 0, "2"},
        {"end marker on a trail byte is skipped", "v=\x81;;", "v=", ";", 0, "\x81;"},
        {"NUL inside the value", "<b>a\0b</b>"sv, "<b>", "</b>", 0, "a\0b"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractBetween(c.text, c.start, c.end, c.pos), c.expected);
    }
}

TEST(Utf8ToAnsi, TrimsThenConverts) {
    // Only the six ASCII white-space bytes are trimmed, and before conversion, so a no-break space
    // survives to become a question mark. Each stray byte gives its own question mark (C0 AF gives
    // two), but a truncated sequence or a whole character that 936 lacks gives just one. NUL does
    // not end the input here, unlike in UrlEncode and HtmlToText.
    const TextCase cases[] = {
        {"zhong", "\xE4\xB8\xAD", "\xD6\xD0"},
        {"line break before, spaces and line break after", "\r\n<html>\xE4\xB8\xAD</html>  \n",
         "<html>\xD6\xD0</html>"},
        {"all six white-space bytes", "\t\n\v\f\r x y \r\f\v\n\t", "x y"},
        {"empty", "", ""},
        {"white space only", " \r\n\t ", ""},
        {"no-break space is not trimmed", "\xC2\xA0x", "?x"},
        {"NUL is not trimmed", "\0a\0"sv, "\0a\0"sv},
        {"NUL inside kept", "a\0\xE4\xB8\xAD"sv, "a\0\xD6\xD0"sv},
        {"malformed bytes",
         "a\xFF"
         "b\xC0\xAF"
         "c",
         "a?b??c"},
        {"truncated sequence at the end", "ok\xE4\xB8", "ok?"},
        {"emoji", "\xF0\x9F\x98\x80", "?"},
        {"character 936 lacks", "\xE0\xB8\x81", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToAnsi(c.input), c.expected);
    }
}

TEST(HtmlToText, DecodesReferencesDropsTagsAndFoldsSpace) {
    // Decoded text is not scanned again: "&amp;lt;" ends as "&lt;", and "&lt;a&gt;" yields a
    // visible <a> that is not dropped as a tag. A reference that cannot be expressed in 936 stays
    // as written, so a question mark in the result is a real one. The number 99999999999 exceeds
    // 32 bits and must not wrap into a valid character. Folding also covers decoded spaces:
    // "b&#32;&#9;c" becomes "b c".
    const TextCase cases[] = {
        {"plain", "会计基础", "会计基础"},
        {"named references", "&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;", "<a> & \"b\" 'c'"},
        {"a reference decodes once", "&amp;lt;", "&lt;"},
        {"decimal reference", "&#39;&#20013;&#65;", "'中A"},
        {"hexadecimal reference, either case", "&#x4E2D;&#X4e2d;&#x41;", "中中A"},
        {"reference to a character 936 has", "&#183;&#x3001;&#8364;", "\xA1\xA4\xA1\xA2\x80"},
        {"reference to a character 936 lacks stays", "a&#x1F600;b&#3585;", "a&#x1F600;b&#3585;"},
        {"a question mark by reference is one", "&#63;", "?"},
        {"references to no character stay", "&#0;&#xD800;&#x110000;&#99999999999;", "&#0;&#xD800;&#x110000;&#99999999999;"},
        {"unknown names stay", "&copy; &AMP; &nbsp", "&copy; &AMP; &nbsp"},
        {"malformed references stay", "& &; &#; &#x; &#12a; a&b", "& &; &#; &#x; &#12a; a&b"},
        {"no-break spaces fold with the others", "a&nbsp;&nbsp; b&#32;&#9;c", "a b c"},
        {"white space folded and trimmed", "\r\n\t 会计 \r\n 基础 \t", "会计 基础"},
        {"tags dropped", "<span class=\"x\">会计</span><br/>基础", "会计基础"},
        {"a tag between words keeps their space", "会计 <b>基础</b>", "会计 基础"},
        {"an unclosed tag hides the rest", "会计<b class=", "会计"},
        {"stops at the first NUL", "ab\0cd"sv, "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlToText(c.input), c.expected);
    }
}

} // namespace
