/*
 * Walks a PE image's headers to the two fields that code signing rewrites, and zeroes them in a
 * given buffer. Each range is tested before it is read, so a short or foreign file gives nullopt.
 * The offsets found count from the start of the file, so they also hold for a buffer that begins
 * with the same bytes.
 */
#include "update/CodeSignatureLayout.h"

#include "update/PeBytes.h"

namespace {

constexpr std::size_t CHECKSUM_AT = 64; // from the optional header, both flavours
constexpr std::size_t CERTIFICATE_TABLE_INDEX = 4;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 8;

} // namespace

std::optional<CodeSignatureLayout> FindCodeSignatureLayout(std::string_view file) {
    if (file.size() < PE_NEW_HEADER_OFFSET_AT + 4 || file.substr(0, 2) != "MZ")
        return std::nullopt;
    const std::size_t peAt = ReadLe32(file, PE_NEW_HEADER_OFFSET_AT);
    // peAt comes from the file, so it is compared before it is subtracted; the 2 extra bytes are
    // the magic read below.
    if (peAt > file.size() || file.size() - peAt < PE_COFF_HEADER_BYTES + 2 ||
        file.substr(peAt, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const std::size_t optionalAt = peAt + PE_COFF_HEADER_BYTES;
    const std::size_t optionalBytes = ReadLe16(file, peAt + PE_OPTIONAL_HEADER_SIZE_AT);

    std::size_t directoryCountAt = 0;
    switch (ReadLe16(file, optionalAt)) {
    case PE32_MAGIC:
        directoryCountAt = 92;
        break;
    case PE32_PLUS_MAGIC:
        directoryCountAt = 108;
        break;
    default:
        return std::nullopt;
    }
    // For PE32 92 + 4 + 4 * 8 = 128, for PE32+ 144; the stated optional header must then reach 136
    // or 152 bytes.
    const std::size_t entryAt = directoryCountAt + 4 + CERTIFICATE_TABLE_INDEX * DIRECTORY_ENTRY_BYTES;
    if (optionalBytes < entryAt + DIRECTORY_ENTRY_BYTES || file.size() - optionalAt < optionalBytes ||
        ReadLe32(file, optionalAt + directoryCountAt) <= CERTIFICATE_TABLE_INDEX)
        return std::nullopt;

    CodeSignatureLayout layout;
    layout.nChecksumAt = optionalAt + CHECKSUM_AT;
    layout.nTableEntryAt = optionalAt + entryAt;
    layout.nTableAt = ReadLe32(file, layout.nTableEntryAt);
    layout.nTableBytes = ReadLe32(file, layout.nTableEntryAt + 4);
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
