// Where a Windows code signature (Authenticode) sits in a PE image, the format of Windows programs.
//
// Signing a program for Windows rewrites two header fields, the optional header's checksum and the
// certificate-table entry of its data directory, and appends the certificate table at the end of
// the file, on an 8-byte boundary. The update signature is added first and covers none of these
// three (SignatureTrailer.h), so that a release can carry both and both still verify.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t CERTIFICATE_TABLE_ALIGNMENT = 8;

struct CodeSignatureLayout {
    std::size_t nChecksumAt = 0;  // 4 bytes
    std::size_t nTableEntryAt = 0; // 8 bytes: the table's file offset and size, little-endian
    std::uint32_t nTableAt = 0;    // both 0 while the image carries no code signature
    std::uint32_t nTableBytes = 0;

    bool HasTable() const { return nTableBytes != 0; }
};

// The layout of `file`; nullopt when it is not a PE image (an ELF program, say) or too damaged to
// be one.
std::optional<CodeSignatureLayout> FindCodeSignatureLayout(std::string_view file);

// Zeroes the checksum and the certificate-table entry where they lie within `bytes`.
void BlankCodeSignatureFields(std::string& bytes, const CodeSignatureLayout& layout);
