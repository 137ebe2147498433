/*
 * Decodes single characters of 936 through an iconv descriptor that the constructor opens and the
 * destructor closes. Decode needs Ready() to be true, since it hands the descriptor to iconv
 * unchecked.
 */
#include "platform/Cp936Decoder.h"

#include <iconv.h>

namespace platform {
namespace {

// iconv_open reports failure with this value, not null, so m_handle may hold it.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

} // namespace

CCp936Decoder::CCp936Decoder() {
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == kNone)
        cd = iconv_open("UTF-32LE", "GBK");
    m_handle = cd;
}

CCp936Decoder::~CCp936Decoder() {
    if (Ready())
        iconv_close(static_cast<iconv_t>(m_handle));
}

bool CCp936Decoder::Ready() const { return static_cast<iconv_t>(m_handle) != kNone; }

std::uint16_t CCp936Decoder::Decode(const unsigned char* bytes, std::size_t length) {
    const iconv_t cd = static_cast<iconv_t>(m_handle);
    char in[2] = {static_cast<char>(bytes[0]), length > 1 ? static_cast<char>(bytes[1]) : '\0'};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = length;
    std::size_t outLeft = sizeof out;
    // Resets the shift state, so that a rejected character cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly four output bytes mean one code point; the buffer has room for eight, so a second
    // character shows up as a different count.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4) {
        return 0;
    }
    // Lowest byte first: AC 20 00 00 gives 0x20AC.
    const std::uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    return cp > 0x7F && cp <= 0xFFFF ? static_cast<std::uint16_t>(cp) : 0;
}

} // namespace platform
