// The signature trailer that a released program file carries after its own bytes.
//
//   program bytes (N)
//   "ORLSIG01"                       8 bytes, the magic
//   key id                           8 bytes, the first 8 bytes of BLAKE2b-256 of the public key
//   release tag                      9 bytes, as in the update manifest ("v" and eight digits)
//   N                                8 bytes, unsigned little-endian
//   Ed25519 signature               64 bytes, detached, over every byte before it
//
// A Windows program may then get a code signature (CodeSignatureLayout.h), which puts its
// certificate table after the trailer and rewrites two header fields. In a PE image the trailer is
// therefore read from just before a certificate table that ends the file, and the signature covers
// the bytes before it with those two fields zeroed. The signer pads a PE image (CodeSignaturePadding)
// so that the trailer ends on the table's 8-byte boundary and nothing comes between the two.
//
// The signer (tools/sign) and the verifier (UpdateSignature) both build and read the trailer here
// and nowhere else. Pure functions; any thread. sodium_init must have run (EnsureSodium).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/CodeSignatureLayout.h"

inline constexpr char TRAILER_MAGIC[] = "ORLSIG01";
inline constexpr std::size_t TRAILER_MAGIC_BYTES = 8;
inline constexpr std::size_t TRAILER_KEY_ID_BYTES = 8;
inline constexpr std::size_t TRAILER_TAG_BYTES = 9;
inline constexpr std::size_t TRAILER_LENGTH_BYTES = 8;
inline constexpr std::size_t TRAILER_SIGNATURE_BYTES = 64;
// Everything the signature covers after the program bytes.
inline constexpr std::size_t TRAILER_SIGNED_BYTES =
    TRAILER_MAGIC_BYTES + TRAILER_KEY_ID_BYTES + TRAILER_TAG_BYTES + TRAILER_LENGTH_BYTES;
inline constexpr std::size_t TRAILER_BYTES = TRAILER_SIGNED_BYTES + TRAILER_SIGNATURE_BYTES;

using PublicKey = std::array<unsigned char, 32>;
using SecretKey = std::array<unsigned char, 64>;
using KeyId = std::array<unsigned char, TRAILER_KEY_ID_BYTES>;

// Initialises libsodium once per process; false when it cannot be used. Any thread.
bool EnsureSodium();

// The key id that names `key` in a trailer.
KeyId KeyIdOf(const PublicKey& key);

// The fields of a trailer as read from the end of a file; nothing here is verified yet.
struct TrailerFields {
    bool bMagicOk = false;
    KeyId keyId{};
    std::string strTag;              // 9 bytes
    std::uint64_t nProgramBytes = 0; // the N the trailer states
    std::size_t nTrailerAt = 0;      // where the trailer starts: the N it should state
    std::string_view signedPart;     // program bytes and the trailer up to the signature
    std::string_view signature;      // 64 bytes
    // For a PE image: the fields to zero in signedPart before the signature is checked.
    std::optional<CodeSignatureLayout> codeSignature;
};

// Splits `file` (program bytes, trailer and, for a Windows program, a code signature's certificate
// table); nullopt when what precedes the table is shorter than a trailer.
std::optional<TrailerFields> ReadTrailer(std::string_view file);

// The zero bytes to append to `program` before its trailer: for a PE image, enough to end the
// trailer on the boundary where a code signature's certificate table would start; else none.
std::size_t CodeSignaturePadding(std::string_view program);

// Appends a signed trailer to `program` (padded already, see above): tag must be 9 bytes. `nStatedBytes` is what the trailer
// claims as N; the signer always passes program.size() (tests pass other values).
std::string AppendTrailer(std::string_view program, const SecretKey& secretKey, std::string_view tag,
                          std::uint64_t nStatedBytes);

// Lower-case hexadecimal of a public key, and back (64 digits exactly).
std::string KeyToHex(const PublicKey& key);
std::optional<PublicKey> KeyFromHex(std::string_view hex);
