// The system's own converter from code page 936 to Unicode, one character at a time: iconv on
// Linux, MultiByteToWideChar(936) on Windows. CodePage.cpp builds its tables from it once; every
// conversion after that is ours, so that both systems treat malformed text alike. Internal to
// platform/. One thread at a time per decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class CCp936Decoder {
public:
    CCp936Decoder();
    ~CCp936Decoder();
    CCp936Decoder(const CCp936Decoder&) = delete;
    CCp936Decoder& operator=(const CCp936Decoder&) = delete;

    // False when the system has no converter for 936.
    bool Ready() const;

    // One character of 936 (a single byte or a lead and a trail byte) to its code point; 0 when
    // the system does not know it, or gives more than one character or one beyond the Basic
    // Multilingual Plane or within ASCII.
    std::uint16_t Decode(const unsigned char* bytes, std::size_t length);

private:
    void* m_handle; // the system's converter, when it needs one
};

} // namespace platform
