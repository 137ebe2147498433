// Helpers shared by the fuzz targets: slicing the fuzzer's bytes into arguments, the slow reference
// search the fast one is checked against, and a check that aborts so that both libFuzzer and the
// corpus replay report the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/MbcsText.h"

namespace fuzz {

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Takes arguments off the front of the input; whatever is left over is the last argument.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    unsigned Byte() {
        if (m_rest.empty()) {
            return 0;
        }
        const auto b = static_cast<unsigned char>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    // A string of up to `limit` bytes, its length taken from the next byte.
    std::string_view Short(unsigned limit) {
        const std::size_t length = std::min<std::size_t>(Byte() % (limit + 1), m_rest.size());
        const std::string_view s = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return s;
    }
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

// The search, character by character from the start of the text: what MbcsFind promises.
inline std::size_t ReferenceFind(std::string_view text, std::string_view needle, std::size_t pos) {
    if (pos > text.size()) {
        return std::string_view::npos;
    }
    if (needle.empty()) {
        return pos;
    }
    for (std::size_t i = 0; i < text.size();
         i += platform::IsCp936LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1) {
        if (i >= pos && text.substr(i, needle.size()) == needle) {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace fuzz
