// ExtractBetween against a plain composition of the reference search.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "web/TextRoutines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t pos = input.Byte();
    const std::string_view start = input.Short(6);
    const std::string_view end = input.Short(6);
    const std::string_view text = input.Rest();

    std::string expected;
    const std::size_t found = fuzz::ReferenceFind(text, start, pos);
    if (found != std::string_view::npos) {
        const std::size_t value = found + start.size();
        const std::size_t stop = fuzz::ReferenceFind(text, end, value);
        if (stop != std::string_view::npos) {
            expected = text.substr(value, stop - value);
        }
    }
    FUZZ_CHECK(ExtractBetween(text, start, end, pos) == expected);
    return 0;
}
