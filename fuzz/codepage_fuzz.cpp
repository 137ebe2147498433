// UTF-8 <-> code page 936: neither direction may fail or overrun, and text that went through the
// conversion once comes back unchanged from a second round trip.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/CodePage.h"
#include "web/TextRoutines.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length;
        std::uint32_t cp;
        std::uint32_t least;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, cp = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, cp = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, cp = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsSpace(char c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // UTF-8 in: never longer out; a second round trip is the identity.
    const std::string ansi = platform::Utf8ToCp936(input);
    FUZZ_CHECK(ansi.size() <= input.size());
    const std::string back = platform::Cp936ToUtf8(ansi);
    FUZZ_CHECK(platform::Utf8ToCp936(back) == ansi);
    // Without a single replacement the input was well-formed and fully convertible: it comes back.
    if (std::count(ansi.begin(), ansi.end(), '?') == std::count(input.begin(), input.end(), '?')) {
        FUZZ_CHECK(back == input);
    }

    // 936 in: the UTF-8 out is well-formed.
    const std::string utf8 = platform::Cp936ToUtf8(input);
    FUZZ_CHECK(utf8.size() <= input.size() * 3);
    FUZZ_CHECK(IsWellFormedUtf8(utf8));

    // Utf8ToAnsi is the conversion of the trimmed text.
    std::string_view trimmed = input;
    while (!trimmed.empty() && IsSpace(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && IsSpace(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    FUZZ_CHECK(Utf8ToAnsi(input) == platform::Utf8ToCp936(trimmed));
    return 0;
}
