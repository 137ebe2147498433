#include "update/CodeSignatureLayout.h"

namespace {

// Offsets in the PE format (Microsoft's "PE Format" specification).
constexpr std::size_t NEW_HEADER_OFFSET_AT = 0x3C; // in the MS-DOS header
constexpr std::size_t COFF_HEADER_BYTES = 24;      // "PE\0\0" and the COFF file header
constexpr std::size_t OPTIONAL_HEADER_SIZE_AT = 20; // from the "PE\0\0" signature
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::size_t CHECKSUM_AT = 64; // from the optional header, both flavours
constexpr std::size_t CERTIFICATE_TABLE_INDEX = 4;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 8;

std::uint32_t Read32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint16_t Read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

} // namespace

std::optional<CodeSignatureLayout> FindCodeSignatureLayout(std::string_view file) {
    if (file.size() < NEW_HEADER_OFFSET_AT + 4 || file.substr(0, 2) != "MZ")
        return std::nullopt;
    const std::size_t peAt = Read32(file, NEW_HEADER_OFFSET_AT);
    if (peAt > file.size() || file.size() - peAt < COFF_HEADER_BYTES + 2 ||
        file.substr(peAt, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const std::size_t optionalAt = peAt + COFF_HEADER_BYTES;
    const std::size_t optionalBytes = Read16(file, peAt + OPTIONAL_HEADER_SIZE_AT);

    std::size_t directoryCountAt = 0;
    switch (Read16(file, optionalAt)) {
    case PE32_MAGIC:
        directoryCountAt = 92;
        break;
    case PE32_PLUS_MAGIC:
        directoryCountAt = 108;
        break;
    default:
        return std::nullopt;
    }
    const std::size_t entryAt = directoryCountAt + 4 + CERTIFICATE_TABLE_INDEX * DIRECTORY_ENTRY_BYTES;
    if (optionalBytes < entryAt + DIRECTORY_ENTRY_BYTES || file.size() - optionalAt < optionalBytes ||
        Read32(file, optionalAt + directoryCountAt) <= CERTIFICATE_TABLE_INDEX)
        return std::nullopt;

    CodeSignatureLayout layout;
    layout.nChecksumAt = optionalAt + CHECKSUM_AT;
    layout.nTableEntryAt = optionalAt + entryAt;
    layout.nTableAt = Read32(file, layout.nTableEntryAt);
    layout.nTableBytes = Read32(file, layout.nTableEntryAt + 4);
    return layout;
}

void BlankCodeSignatureFields(std::string& bytes, const CodeSignatureLayout& layout) {
    auto blank = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = at; i < at + count && i < bytes.size(); ++i)
            bytes[i] = '\0';
    };
    blank(layout.nChecksumAt, 4);
    blank(layout.nTableEntryAt, DIRECTORY_ENTRY_BYTES);
}
