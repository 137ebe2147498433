// UTF-8 <-> code page 936 conversions.
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CodePage.h"

using namespace std::string_view_literals;

namespace {

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
        out += ' ';
    }
    return out;
}

struct ConversionCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

TEST(Utf8ToCp936, ConvertsAndReplacesWhatItCannotConvert) {
    const ConversionCase cases[] = {
        {"ascii passes unchanged", "<a href=\"x\">ok</a>\r\n", "<a href=\"x\">ok</a>\r\n"},
        {"empty", "", ""},
        {"NUL is an ordinary byte", "a\0b"sv, "a\0b"sv},
        {"zhong", "\xE4\xB8\xAD", "\xD6\xD0"},
        {"two-byte UTF-8 (e acute)", "\xC3\xA9", "\xA8\xA6"},
        {"full-width A", "\xEF\xBC\xA1", "\xA3\xC1"},
        {"full-width yen sign", "\xEF\xBF\xA5", "\xA3\xA4"},
        {"euro sign is the single byte 0x80", "\xE2\x82\xAC", "\x80"},
        {"mixed",
         "x\xE4\xB8\xAD"
         "y\xE6\x96\x87"
         "z",
         "x\xD6\xD0y\xCE\xC4z"},
        {"code point 936 lacks (Thai)", "\xE0\xB8\x81", "?"},
        {"emoji beyond the BMP",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"two stray continuation bytes", "\x80\xBF", "??"},
        {"overlong two-byte NUL", "\xC0\x80", "??"},
        {"overlong three-byte", "\xE0\x80\xAF", "???"},
        {"overlong four-byte", "\xF0\x80\x80\x80", "????"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"invalid lead bytes", "\xF5\xFE\xFF", "???"},
        {"truncated at the end", "ab\xE4\xB8", "ab?"},
        {"truncated before ASCII",
         "\xE4\xB8"
         "c\xE4"
         "d",
         "?c?d"},
        {"truncated four-byte before a valid char", "\xF0\x9F\x98\xE4\xB8\xAD", "?\xD6\xD0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(platform::Utf8ToCp936(c.input)), Hex(c.expected));
    }
}

TEST(Utf8ToCp936, LongMostlyAsciiTextKeepsEveryByteInPlace) {
    // Crosses the 16-byte blocks of the ASCII fast path at every offset.
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        utf8 += std::string(static_cast<std::size_t>(i), 'a' + i % 26) + "\xE4\xB8\xAD";
        expected += std::string(static_cast<std::size_t>(i), 'a' + i % 26) + "\xD6\xD0";
    }
    utf8 += "\xFF";
    expected += "?";
    EXPECT_EQ(platform::Utf8ToCp936(utf8), expected);
}

TEST(Cp936ToUtf8, ConvertsAndReplacesInvalidBytes) {
    const ConversionCase cases[] = {
        {"ascii", "plain text\n", "plain text\n"},
        {"empty", "", ""},
        {"NUL kept", "\0x"sv, "\0x"sv},
        {"zhong wen", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"full-width A", "\xA3\xC1", "\xEF\xBC\xA1"},
        {"trail byte that looks like ASCII", "\x81\x40", "\xE4\xB8\x82"},
        {"euro", "\x80", "\xE2\x82\xAC"},
        {"lead byte at the end", "a\xD6", "a\xEF\xBF\xBD"},
        {"lead byte before an invalid trail", "\xD6\x30",
         "\xEF\xBF\xBD"
         "0"},
        {"lead byte before 0x7F", "\xD6\x7F", "\xEF\xBF\xBD\x7F"},
        {"byte 0xFF",
         "\xFF"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"unassigned pair is one replacement",
         "\xA1\x40"
         "a",
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(platform::Cp936ToUtf8(c.input)), Hex(c.expected));
    }
}

TEST(Cp936RoundTrip, EveryAssignedDoubleByteCharacterComesBack) {
    int assigned = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = platform::Cp936ToUtf8(code);
            if (utf8 == "\xEF\xBF\xBD") {
                continue;
            }
            ++assigned;
            EXPECT_EQ(Hex(platform::Utf8ToCp936(utf8)), Hex(code));
        }
    }
    // GBK assigns 21886 double-byte characters; a converter that failed to load assigns none.
    EXPECT_GT(assigned, 21000);
}

TEST(Cp936RoundTrip, TextSurvivesBothDirections) {
    const std::string cp936 = "<span id=\"UserInfo1_LblName\">\xD5\xC5\xC8\xFD</span>\x80\xA3\xC1\r\n";
    EXPECT_EQ(platform::Utf8ToCp936(platform::Cp936ToUtf8(cp936)), cp936);
}

TEST(Utf8ToCp936, FirstUseFromSeveralThreadsAgrees) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 text";
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result, &utf8] { result = platform::Utf8ToCp936(utf8); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(Hex(result), Hex("\xD6\xD0\xCE\xC4 text"));
    }
}

} // namespace
