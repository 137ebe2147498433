#include "platform/MbcsText.h"

#include <cstdint>
#include <vector>

#include "platform/CaseMap.h"
#include "platform/CodePage.h"

namespace platform {
namespace {

// Advances `boundary`, a character boundary of `s`, to the first boundary at or after `target`
// (target <= n).
std::size_t WalkTo(const unsigned char* s, std::size_t n, std::size_t boundary, std::size_t target) {
    while (boundary < target)
        boundary += IsCp936LeadByte(s[boundary]) && boundary + 1 < n ? 2 : 1;
    return boundary;
}

// Double-byte code (lead << 8 | trail) to the code of its lower-case form; 0 where the character
// has none in 936.
struct LowerTable {
    std::uint16_t to[0x10000];
};

// Reads one code point of well-formed UTF-8 (the output of Cp936ToUtf8).
std::uint32_t NextUtf8(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    std::uint32_t cp = more == 0 ? b : b & (0x3F >> more);
    for (; more > 0 && i < s.size(); --more) {
        cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// The letters of 936 that have a lower-case form, for a C library without a UTF-8 locale:
// full-width Latin, Greek and Cyrillic capitals.
void FillFallback(LowerTable& table) {
    const struct {
        unsigned from, to, count;
    } ranges[] = {{0xA3C1, 0xA3E1, 26}, {0xA6A1, 0xA6C1, 24}, {0xA7A1, 0xA7D1, 33}};
    for (const auto& r : ranges) {
        for (unsigned i = 0; i < r.count; ++i) {
            table.to[r.from + i] = static_cast<std::uint16_t>(r.to + i);
        }
    }
}

// Every double-byte character goes through the code-page tables to Unicode, is lowered there and
// comes back; only a lower-case form that is itself a double-byte character is kept, so lowering
// never changes where characters begin.
void BuildLowerTable(LowerTable& table) {
    std::string all;
    std::vector<std::uint16_t> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F) {
                all += static_cast<char>(lead);
                all += static_cast<char>(trail);
                codes.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
            }
        }
    }
    // Each complete pair gives exactly one code point (U+FFFD when unassigned).
    const std::string unicode = Cp936ToUtf8(all);
    std::vector<std::uint32_t> upper;
    std::size_t i = 0;
    while (i < unicode.size())
        upper.push_back(NextUtf8(unicode, i));
    std::vector<std::uint32_t> lower = upper;
    if (upper.size() != codes.size() || !LowerCodePoints(lower)) {
        FillFallback(table);
        return;
    }
    std::string lowered;
    std::vector<std::uint16_t> changed;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (upper[k] != 0xFFFD && lower[k] != upper[k]) {
            AppendUtf8(lowered, lower[k]);
            changed.push_back(codes[k]);
        }
    }
    // Each code point gives one byte (ASCII, '?', 0x80) or one double-byte character.
    const std::string back = Utf8ToCp936(lowered);
    std::size_t j = 0;
    for (std::uint16_t code : changed) {
        const auto lead = static_cast<unsigned char>(back[j]);
        if (IsCp936LeadByte(lead) && j + 1 < back.size()) {
            table.to[code] = static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(back[j + 1]));
            j += 2;
        } else {
            j += 1;
        }
    }
}

const LowerTable& GetLowerTable() {
    // Built by the first caller; a function-local static makes the others wait for it.
    static const LowerTable* const table = [] {
        auto* built = new LowerTable{}; // 128 KB, kept for the life of the process
        BuildLowerTable(*built);
        return built;
    }();
    return *table;
}

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

} // namespace

std::size_t MbcsFind(std::string_view text, std::string_view needle, std::size_t pos) {
    if (pos > text.size()) {
        return std::string_view::npos;
    }
    if (needle.empty()) {
        return pos;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t boundary = 0;
    std::size_t candidate = text.find(needle, pos);
    while (candidate != std::string_view::npos) {
        boundary = WalkTo(s, text.size(), boundary, candidate);
        if (boundary == candidate) {
            return candidate;
        }
        // The candidate is the trail byte of a double-byte character.
        candidate = text.find(needle, candidate + 1);
    }
    return std::string_view::npos;
}

void MbcsLowerInPlace(std::string& text) {
    const LowerTable* table = nullptr; // built on the first double-byte character only
    auto* s = reinterpret_cast<unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            s[i++] = static_cast<unsigned char>(LowerAscii(static_cast<char>(c)));
        } else if (IsCp936LeadByte(c) && i + 1 < n) {
            if (table == nullptr) {
                table = &GetLowerTable();
            }
            if (const std::uint16_t lower = table->to[c << 8 | s[i + 1]]) {
                s[i] = static_cast<unsigned char>(lower >> 8);
                s[i + 1] = static_cast<unsigned char>(lower & 0xFF);
            }
            i += 2;
        } else {
            ++i; // 0x80, 0xFF, or a lead byte at the very end
        }
    }
}

} // namespace platform
