#include "platform/Cp936Decoder.h"

#include <windows.h>

namespace platform {

CCp936Decoder::CCp936Decoder() : m_handle(nullptr) {}

CCp936Decoder::~CCp936Decoder() = default;

bool CCp936Decoder::Ready() const { return IsValidCodePage(936) != 0; }

std::uint16_t CCp936Decoder::Decode(const unsigned char* bytes, std::size_t length) {
    wchar_t out[4] = {};
    // With MB_ERR_INVALID_CHARS an unassigned code fails instead of becoming the default character.
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                      static_cast<int>(length), out, 4);
    if (n != 1)
        return 0;
    const auto cp = static_cast<std::uint16_t>(out[0]);
    // A lone surrogate would be half of a character beyond the Basic Multilingual Plane.
    return cp > 0x7F && (cp < 0xD800 || cp > 0xDFFF) ? cp : 0;
}

} // namespace platform
