// Little-endian fields and the fixed offsets of the PE format's headers (Microsoft's "PE Format"
// documentation), shared by the readers of code signatures and of the processor a program is for.
// The callers check that `at` + the field's size lies within the bytes. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t PE_NEW_HEADER_OFFSET_AT = 0x3C; // in the MS-DOS header
inline constexpr std::size_t PE_SIGNATURE_BYTES = 4;          // "PE\0\0"
inline constexpr std::size_t PE_COFF_HEADER_BYTES = 24;       // "PE\0\0" and the COFF file header
// From the "PE\0\0" signature.
inline constexpr std::size_t PE_MACHINE_AT = 4;
inline constexpr std::size_t PE_OPTIONAL_HEADER_SIZE_AT = 20;
inline constexpr std::size_t PE_CHARACTERISTICS_AT = 22;
// The optional header's first field.
inline constexpr std::uint16_t PE32_MAGIC = 0x10B;
inline constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;

inline std::uint32_t ReadLe32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

inline std::uint16_t ReadLe16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
