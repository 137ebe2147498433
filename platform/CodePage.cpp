#include "platform/CodePage.h"

#include <cstdint>

#include "platform/Cp936Decoder.h"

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

// Windows maps the user-defined areas of 936 into the Private Use Area; they hold no character of
// GBK, and the Linux converter leaves them unassigned. Taken as unassigned on both, so that text
// converts the same everywhere.
bool IsPrivateUse(std::uint16_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

void BuildTables(Tables& t) {
    CCp936Decoder decoder;
    if (!decoder.Ready()) {
        return; // no converter on this system: everything beyond ASCII becomes the default character
    }
    const auto decode = [&decoder](const unsigned char* bytes, std::size_t length) -> std::uint16_t {
        const std::uint16_t cp = decoder.Decode(bytes, length);
        return IsPrivateUse(cp) ? 0 : cp;
    };
    const unsigned char euro = 0x80;
    if (std::uint16_t cp = decode(&euro, 1)) {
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
            const std::uint16_t cp = decode(pair, 2);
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

} // namespace

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8ToCp936(std::string_view utf8) {
    const Tables& t = GetTables();
    std::string result;
    result.reserve(utf8.size()); // every UTF-8 sequence gives at most as many bytes of 936
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = src + utf8.size();
    while (src < end) {
        if (*src < 0x80) {
            result += static_cast<char>(*src++);
            continue;
        }
        const std::uint32_t cp = DecodeUtf8(src, end);
        const std::uint16_t code = cp <= 0xFFFF ? t.fromUnicode[cp] : 0;
        if (code >= 0x100) {
            result += static_cast<char>(code >> 8);
            result += static_cast<char>(code & 0xFF);
        } else {
            result += code != 0 ? static_cast<char>(code) : kDefaultChar;
        }
    }
    return result;
}

std::string Cp936ToUtf8(std::string_view cp936) {
    const Tables& t = GetTables();
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::string result;
    result.reserve(cp936.size());
    const auto* src = reinterpret_cast<const unsigned char*>(cp936.data());
    const auto* const end = src + cp936.size();
    while (src < end) {
        const unsigned char b = *src;
        if (b < 0x80) {
            result += static_cast<char>(b);
            ++src;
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
        AppendUtf8(result, cp);
    }
    return result;
}

} // namespace platform
