#include "tools/sitesim/Tokens.h"

#include <array>

namespace sitesim::detail {

namespace {

std::string Base64(const uint8_t* data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[group & 63] : '=';
    }
    return out;
}

} // namespace

TokenSource::TokenSource() : m_engine(std::random_device{}()) {}

std::string TokenSource::NewViewState() {
    // 20 bytes end in one '=' of padding; the fixed head encodes as "/wEP" then '+'.
    std::array<uint8_t, 20> raw{};
    for (auto& byte : raw)
        byte = static_cast<uint8_t>(m_engine());
    raw[0] = 0xFF;
    raw[1] = 0x01;
    raw[2] = 0x0F;
    raw[3] = static_cast<uint8_t>(0xF8 | (raw[3] & 0x03));
    return Base64(raw.data(), raw.size());
}

std::string TokenSource::NewFingerprint() {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i)
        out += kHex[m_engine() % 16];
    return out;
}

std::string TokenSource::NewSessionId() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz012345";
    std::string out;
    for (int i = 0; i < 24; ++i)
        out += kChars[m_engine() % 32];
    return out;
}

} // namespace sitesim::detail
