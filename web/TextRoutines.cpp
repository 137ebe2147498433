// The free text routines of web/PageRequests.h. The paced requests live with CStudyTask.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/CodePage.h"
#include "platform/MbcsText.h"
#include "web/PageRequests.h"

namespace {

constexpr bool IsWhiteSpaceByte(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// Per byte, what the form encoding writes: up to three characters packed from the low byte up,
// and their count in the top byte. Written four bytes at a time, so the encoder never branches on
// the class of a byte.
constexpr std::array<std::uint32_t, 256> MakeFormTable() {
    std::array<std::uint32_t, 256> table{};
    constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned c = 0; c < 256; ++c) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            table[c] = 1u << 24 | c;
        } else if (IsWhiteSpaceByte(static_cast<unsigned char>(c))) {
            table[c] = 1u << 24 | '+';
        } else {
            table[c] = 3u << 24 | static_cast<std::uint32_t>(kHex[c & 0xF]) << 16 |
                       static_cast<std::uint32_t>(kHex[c >> 4]) << 8 | '%';
        }
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kFormTable = MakeFormTable();

// Writes four bytes (the room is there) and returns the end of the one to three that count.
inline char* PutFormByte(unsigned char c, char* dst) {
    const std::uint32_t entry = kFormTable[c];
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dst, &entry, 4);
    } else {
        const char bytes[4] = {static_cast<char>(entry & 0xFF), static_cast<char>(entry >> 8 & 0xFF),
                               static_cast<char>(entry >> 16 & 0xFF), 0};
        std::memcpy(dst, bytes, 4);
    }
    return dst + (entry >> 24);
}

#if defined(__SSE2__)
inline bool AllLettersOrDigits(__m128i block) {
    // Signed compares: bytes from 0x80 up are negative and fail every range.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
    const __m128i folded = _mm_or_si128(block, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    return _mm_movemask_epi8(_mm_or_si128(digit, letter)) == 0xFFFF;
}
#endif

} // namespace

std::string UrlEncode(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    // Written in place with a margin for one block of sixteen bytes (three out for each, and one
    // spare for the four-byte store); the string grows only when an input is mostly encoded.
    constexpr std::size_t kMargin = 3 * 16 + 1;
    std::string result(text.size() + text.size() / 2 + kMargin, '\0');
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = src + text.size();
    char* dst = result.data();
    while (src < end) {
        if (static_cast<std::size_t>(result.data() + result.size() - dst) < kMargin) {
            const std::size_t written = static_cast<std::size_t>(dst - result.data());
            result.resize(std::min(result.size() * 2, text.size() * 3 + 1));
            dst = result.data() + written;
        }
#if defined(__SSE2__)
        // Sixteen letters and digits in a row (common in a view state) go out as they are.
        if (end - src >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            if (AllLettersOrDigits(block)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
                src += 16;
                dst += 16;
                continue;
            }
        }
#endif
        for (const auto* stop = src + std::min<std::ptrdiff_t>(16, end - src); src < stop; ++src) {
            dst = PutFormByte(*src, dst);
        }
    }
    result.resize(static_cast<std::size_t>(dst - result.data()));
    return result;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end && IsWhiteSpaceByte(static_cast<unsigned char>(utf8[begin]))) {
        ++begin;
    }
    while (end > begin && IsWhiteSpaceByte(static_cast<unsigned char>(utf8[end - 1]))) {
        --end;
    }
    return platform::Utf8ToCp936(utf8.substr(begin, end - begin));
}

std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end,
                           std::size_t pos) {
    const std::size_t found = platform::MbcsFind(text, start, pos);
    if (found == std::string_view::npos) {
        return {};
    }
    const std::size_t value = found + start.size();
    const std::size_t stop = platform::MbcsFind(text, end, value);
    if (stop == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(value, stop - value));
}
