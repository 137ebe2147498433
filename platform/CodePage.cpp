#include "platform/CodePage.h"

#include <cstdint>
#include <cstring>

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Both tables are indexed by a 16-bit value and hold 0 where no mapping exists (no character of 936
// beyond ASCII maps to U+0000, and no Unicode character beyond ASCII maps to byte 0).
// - toUnicode: a single byte (index < 0x100, only 0x80 is filled) or a double-byte code
//   lead << 8 | trail, to its Unicode code point.
// - fromUnicode: a code point of the Basic Multilingual Plane to the single byte (< 0x100) or the
//   double-byte code (lead << 8 | trail) of 936.
struct Tables {
    std::uint16_t toUnicode[0x10000];
    std::uint16_t fromUnicode[0x10000];
};

constexpr char kDefaultChar = '?';

// One character of 936 through iconv; 0 when iconv does not know it or yields more than one
// character or one beyond the Basic Multilingual Plane.
std::uint16_t ConvertOne(iconv_t cd, const unsigned char* bytes, std::size_t length) {
    char in[2] = {static_cast<char>(bytes[0]), length > 1 ? static_cast<char>(bytes[1]) : '\0'};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = length;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4) {
        return 0;
    }
    const std::uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    return cp > 0x7F && cp <= 0xFFFF ? static_cast<std::uint16_t>(cp) : 0;
}

void BuildTables(Tables& t) {
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open("UTF-32LE", "GBK");
    }
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return; // no converter on this system: everything beyond ASCII becomes the default character
    }
    const unsigned char euro = 0x80;
    if (std::uint16_t cp = ConvertOne(cd, &euro, 1)) {
        t.toUnicode[euro] = cp;
        t.fromUnicode[cp] = euro;
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            const std::uint16_t cp = ConvertOne(cd, pair, 2);
            if (cp == 0) {
                continue;
            }
            const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
            t.toUnicode[code] = cp;
            // Where two codes share a code point, the first one (and the single byte) wins, so that
            // converting back and forth is stable.
            if (t.fromUnicode[cp] == 0) {
                t.fromUnicode[cp] = code;
            }
        }
    }
    iconv_close(cd);
}

const Tables& GetTables() {
    // Built by the first caller; a function-local static makes the others wait for it.
    static const Tables* const tables = [] {
        auto* built = new Tables{}; // 256 KB, kept for the life of the process
        BuildTables(*built);
        return built;
    }();
    return *tables;
}

// Copies the run of ASCII bytes at `src` to `dst` and advances both past it. May store up to 63
// bytes beyond the run into `dst`; callers guarantee room for as many bytes as `src` has left.
inline void CopyAsciiRun(const unsigned char*& src, const unsigned char* end, char*& dst) {
#if defined(__SSE2__)
    // Pages are mostly markup: whole cache lines of ASCII are the common case.
    while (end - src >= 64) {
        const auto* in = reinterpret_cast<const __m128i*>(src);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            break;
        }
        auto* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out, a);
        _mm_storeu_si128(out + 1, b);
        _mm_storeu_si128(out + 2, c);
        _mm_storeu_si128(out + 3, d);
        src += 64;
        dst += 64;
    }
    while (end - src >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (mask != 0) {
            const unsigned run = static_cast<unsigned>(__builtin_ctz(mask));
            src += run;
            dst += run;
            return;
        }
        src += 16;
        dst += 16;
    }
#endif
    while (src < end && *src < 0x80) {
        *dst++ = static_cast<char>(*src++);
    }
}

inline bool InRange(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

// Decodes one UTF-8 sequence whose first byte is not ASCII. Returns the code point, or 0 for a
// malformed sequence; `src` moves past the sequence, or past its longest valid beginning (one
// default character per ill-formed piece, as Windows does).
inline std::uint32_t DecodeUtf8(const unsigned char*& src, const unsigned char* end) {
    const unsigned char b0 = *src++;
    int more;
    unsigned char lo = 0x80, hi = 0xBF;
    std::uint32_t cp;
    if (InRange(b0, 0xC2, 0xDF)) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (InRange(b0, 0xE0, 0xEF)) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0; // overlong
        } else if (b0 == 0xED) {
            hi = 0x9F; // surrogates
        }
    } else if (InRange(b0, 0xF0, 0xF4)) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90; // overlong
        } else if (b0 == 0xF4) {
            hi = 0x8F; // beyond U+10FFFF
        }
    } else {
        return 0; // stray continuation byte, C0, C1, F5-FF
    }
    for (int i = 0; i < more; ++i) {
        if (src == end || !InRange(*src, lo, hi)) {
            return 0;
        }
        cp = cp << 6 | (*src++ & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

inline void PutUtf8(std::uint32_t cp, char*& dst) {
    if (cp < 0x800) {
        *dst++ = static_cast<char>(0xC0 | cp >> 6);
    } else {
        *dst++ = static_cast<char>(0xE0 | cp >> 12);
        *dst++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    }
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
}

} // namespace

std::string Utf8ToCp936(std::string_view utf8) {
    const Tables& t = GetTables();
    // Every UTF-8 sequence gives at most as many bytes of 936 as it has.
    std::string result(utf8.size(), '\0');
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = src + utf8.size();
    char* dst = result.data();
    while (src < end) {
        if (*src < 0x80) {
            CopyAsciiRun(src, end, dst);
            continue;
        }
        // A run of other characters; in Chinese text nearly all are three-byte sequences.
        do {
            std::uint32_t cp;
            if (end - src >= 3 && *src >= 0xE1 && *src != 0xED && *src <= 0xEF && (src[1] & 0xC0) == 0x80 &&
                (src[2] & 0xC0) == 0x80) {
                cp = (src[0] & 0x0Fu) << 12 | (src[1] & 0x3Fu) << 6 | (src[2] & 0x3Fu);
                src += 3;
            } else {
                cp = DecodeUtf8(src, end); // E0 and ED need their own range checks
            }
            const std::uint16_t code = cp <= 0xFFFF ? t.fromUnicode[cp] : 0;
            if (code >= 0x100) {
                *dst++ = static_cast<char>(code >> 8);
                *dst++ = static_cast<char>(code & 0xFF);
            } else {
                *dst++ = code != 0 ? static_cast<char>(code) : kDefaultChar;
            }
        } while (src < end && *src >= 0x80);
    }
    result.resize(static_cast<std::size_t>(dst - result.data()));
    return result;
}

std::string Cp936ToUtf8(std::string_view cp936) {
    const Tables& t = GetTables();
    constexpr std::uint32_t kReplacement = 0xFFFD;
    // One byte of 936 gives at most three bytes of UTF-8 (U+FFFD for a lone byte).
    std::string result(cp936.size() * 3, '\0');
    const auto* src = reinterpret_cast<const unsigned char*>(cp936.data());
    const auto* const end = src + cp936.size();
    char* dst = result.data();
    while (src < end) {
        const unsigned char b = *src;
        if (b < 0x80) {
            CopyAsciiRun(src, end, dst);
            continue;
        }
        std::uint32_t cp = kReplacement;
        if (b == 0x80) {
            cp = t.toUnicode[b] ? t.toUnicode[b] : kReplacement;
            ++src;
        } else if (b <= 0xFE && end - src >= 2 && InRange(src[1], 0x40, 0xFE) && src[1] != 0x7F) {
            const std::uint16_t u = t.toUnicode[b << 8 | src[1]];
            cp = u ? u : kReplacement;
            src += 2;
        } else {
            ++src; // 0xFF, or a lead byte without a trail byte
        }
        PutUtf8(cp, dst);
    }
    result.resize(static_cast<std::size_t>(dst - result.data()));
    return result;
}

} // namespace platform
