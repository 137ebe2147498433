// Code-page-936-aware search and lower-casing.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/MbcsText.h"

using namespace std::string_view_literals;

namespace {

// Both functions must walk text as characters of one or two bytes, because the second byte of a
// pair can have the value of an ASCII letter: 81 41 is one character, although 41 alone is "A".
// The tables feed MbcsFind, MbcsContains and MbcsLower such pairs at the start, at the end and
// across 16-byte boundaries. A plain byte-wise search or lower-casing would give wrong results on
// them.
constexpr std::size_t npos = std::string_view::npos;

struct FindCase {
    const char* name;
    std::string_view text;
    std::string_view needle;
    // Byte offset where the search starts; the expected result is also a byte offset from the
    // start of the text, not from here.
    std::size_t pos;
    std::size_t expected;
};

TEST(MbcsFind, MatchesOnlyOnCharacterBoundaries) {
    // Forty bytes in which each odd offset holds 0x41, yet no character is "A".
    const std::string manyPairs = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) {
            s += "\x81\x41";
        }
        return s;
    }();
    // The pair takes offsets 37 and 38, so the real "A" is at 39. The literal is split because a
    // hex escape would otherwise take the following A as another digit.
    const std::string longAscii = std::string(37, 'x') + "\x81\x41"
                                                         "A";
    const std::string pairThenMatch = manyPairs + "A";
    // The lead byte is at offset 15 and its trail at 16, on either side of a block boundary; after
    // twenty y's the match is at 37.
    const std::string pairAcrossBlock = std::string(15, 'x') + "\x81\x41" + std::string(20, 'y') + "A";

    // The cases hold views, so the strings built above must outlive this array. With pos 1 in 81
    // 41 41 the search starts on a trail byte and must answer 2, so boundaries count from the
    // start of the text, not from pos.
    const FindCase cases[] = {
        {"plain ASCII", "name=percent value", "value", 0, 13},
        {"match on a trail byte is skipped",
         "\x81\x41"
         "A",
         "A", 0, 2},
        {"only match is a trail byte", "\x81\x41", "A", 0, npos},
        {"needle across two characters", "\x81\x41\x42", "\x41\x42", 0, npos},
        {"ASCII after Chinese",
         "\xD6\xD0\xCE\xC4"
         "abc",
         "abc", 0, 4},
        {"double-byte needle", "ab\xD6\xD0\xCE\xC4", "\xCE\xC4", 0, 4},
        {"double-byte needle shifted by one", "\xD6\xD6\xD0\xD0", "\xD6\xD0", 0, npos},
        {"lead byte at the end is a character", "x\x81", "\x81", 0, 1},
        {"0x80 and 0xFF are single bytes", "\x80\x41\xFF\x42", "\x41", 0, 1},
        {"pos skips an earlier match", "a;a;", "a", 1, 2},
        {"pos on a trail byte", "\x81\x41\x41", "A", 1, 2},
        {"pos at the end", "abc", "c", 3, npos},
        {"pos past the end", "abc", "a", 4, npos},
        {"empty needle at pos", "abc", "", 1, 1},
        {"empty needle at the end", "abc", "", 3, 3},
        {"empty needle past the end", "abc", "", 4, npos},
        {"empty text", "", "a", 0, npos},
        {"NUL inside the text", "a\0b"sv, "b", 0, 2},
        {"long ASCII run then a trail-byte match", longAscii, "A", 0, 39},
        {"twenty pairs whose trail bytes look like A", manyPairs, "A", 0, npos},
        {"twenty pairs then A", pairThenMatch, "A", 0, 40},
        {"needle built from trail and lead", manyPairs, "\x41\x81", 0, npos},
        {"pair straddling a 16-byte block", pairAcrossBlock, "A", 0, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::MbcsFind(c.text, c.needle, c.pos), c.expected);
    }
}

TEST(MbcsFind, ContainsUsesTheSameRule) {
    EXPECT_TRUE(platform::MbcsContains("\xD6\xD0"
                                       "name=percent",
                                       "name=percent"));
    // The byte 0x41 is present, but only as a trail byte.
    EXPECT_FALSE(platform::MbcsContains("\x81\x41", "A"));
}

struct LowerCase {
    const char* name;
    // Owned strings rather than views, since several rows are built from temporaries.
    std::string input;
    std::string expected;
};

TEST(MbcsLower, LowersLettersAndLeavesEverythingElse) {
    // The characters @ [ ` { sit just outside A-Z and a-z, so a range check that is off by one
    // shows up. Lowering the trail byte of 81 41 would give 81 61, a different character.
    const LowerCase cases[] = {
        {"ASCII", "NAME=Percent VALUE=\"40%\"", "name=percent value=\"40%\""},
        {"long ASCII", std::string(40, 'Q') + "@[`{", std::string(40, 'q') + "@[`{"},
        {"full-width Latin", "ＡＢＣｘ", "ａｂｃｘ"},
        {"Greek", "ΑΩ", "αω"},
        {"Cyrillic", "ЖЁЯ", "жёя"},
        {"Chinese untouched", "中文学习完毕", "中文学习完毕"},
        {"trail byte 0x41 stays", "\x81\x41", "\x81\x41"},
        {"trail byte 0x5A after ASCII",
         "AB\x81\x5A"
         "C",
         "ab\x81\x5A"
         "c"},
        {"pair across a 16-byte block", std::string(15, 'X') + "\x81\x41" + std::string(20, 'Y'),
         std::string(15, 'x') + "\x81\x41" + std::string(20, 'y')},
        {"lead byte at the end", "A\x81", "a\x81"},
        {"single bytes 0x80 and 0xFF",
         "\x80"
         "A\xFF"
         "B",
         "\x80"
         "a\xFF"
         "b"},
        {"NUL kept", std::string("A\0B", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::MbcsLower(c.input), c.expected);
    }
}

} // namespace
