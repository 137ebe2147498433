// MbcsFind against the character-by-character reference walk, and MbcsLowerInPlace keeping every
// character where it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/MbcsText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const unsigned posByte = input.Byte();
    const std::string_view needle = input.Short(8);
    const std::string_view text = input.Rest();
    // Positions around both ends, past the end included.
    const std::size_t pos =
        posByte < 128 ? posByte : text.size() + 2 - std::min<std::size_t>(posByte - 128, text.size() + 2);

    FUZZ_CHECK(platform::MbcsFind(text, needle, pos) == fuzz::ReferenceFind(text, needle, pos));

    std::string lowered(text);
    platform::MbcsLowerInPlace(lowered);
    FUZZ_CHECK(lowered.size() == text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (platform::IsCp936LeadByte(c) && i + 1 < text.size()) {
            // A double-byte character stays one: lowered or not, it starts with a lead byte.
            FUZZ_CHECK(platform::IsCp936LeadByte(static_cast<unsigned char>(lowered[i])));
            i += 2;
        } else {
            const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
            FUZZ_CHECK(lowered[i] == expected);
            i += 1;
        }
    }
    return 0;
}
