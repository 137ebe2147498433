/*
 * Builds and reads the signed trailer, and converts public keys to and from hexadecimal.
 * AppendTrailer writes the fields in the same order in which ReadTrailer steps through them, so a
 * change to one needs the same change in the other. ReadTrailer only splits the file: its caller
 * still has to judge the magic, key id, tag, length and signature. EnsureSodium must have
 * succeeded before keys are hashed or programs signed.
 */
#include "update/SignatureTrailer.h"

#include <cstring>
#include <sodium.h>

bool EnsureSodium() {
    // sodium_init is itself safe to call again and from several threads; this keeps the result.
    static const bool bReady = sodium_init() >= 0;
    return bReady;
}

KeyId KeyIdOf(const PublicKey& key) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, key.data(), key.size(), nullptr, 0);
    KeyId id{};
    // Copies only the first 8 bytes of the hash, the size of KeyId.
    std::memcpy(id.data(), hash, id.size());
    return id;
}

std::optional<TrailerFields> ReadTrailer(std::string_view file) {
    // The table's offset and size are added in 64 bits, so that two large 32-bit fields cannot
    // wrap round to the file's size. When the sum equals that size, nTableAt is also a valid place
    // to cut.
    const std::optional<CodeSignatureLayout> layout = FindCodeSignatureLayout(file);
    // A certificate table anywhere but at the very end is not one that signing added after the
    // trailer: the trailer is then looked for at the end, where it is not, and the file refused.
    if (layout && layout->HasTable() && std::uint64_t(layout->nTableAt) + layout->nTableBytes == file.size())
        file = file.substr(0, layout->nTableAt);
    if (file.size() < TRAILER_BYTES)
        return std::nullopt;
    const std::size_t nTrailerAt = file.size() - TRAILER_BYTES;
    const std::string_view trailer = file.substr(nTrailerAt);

    TrailerFields fields;
    // Counted from the start of the file, and so equal to the program's length including any
    // padding.
    fields.nTrailerAt = nTrailerAt;
    // Kept even when there is no certificate table, because the signer zeroes the two fields in
    // every PE image before signing.
    fields.codeSignature = layout;
    std::size_t at = 0;
    fields.bMagicOk = trailer.substr(at, TRAILER_MAGIC_BYTES) == std::string_view(TRAILER_MAGIC);
    at += TRAILER_MAGIC_BYTES;
    std::memcpy(fields.keyId.data(), trailer.data() + at, TRAILER_KEY_ID_BYTES);
    at += TRAILER_KEY_ID_BYTES;
    fields.strTag.assign(trailer.substr(at, TRAILER_TAG_BYTES));
    at += TRAILER_TAG_BYTES;
    for (std::size_t i = 0; i < TRAILER_LENGTH_BYTES; ++i)
        fields.nProgramBytes |= std::uint64_t(static_cast<unsigned char>(trailer[at + i])) << (8 * i);
    at += TRAILER_LENGTH_BYTES;
    // at is 33 here, so this ends just before the signature. Both views point into the caller's
    // bytes, which must outlive the returned fields; the key id and tag are copies.
    fields.signedPart = file.substr(0, nTrailerAt + at);
    fields.signature = trailer.substr(at, TRAILER_SIGNATURE_BYTES);
    return fields;
}

std::size_t CodeSignaturePadding(std::string_view program) {
    if (!FindCodeSignatureLayout(program))
        return 0;
    // A PE image of 1000 bytes makes 1097 with the 97-byte trailer, 1 over a multiple of 8, so 7
    // bytes are added: 1007 + 97 = 1104.
    const std::size_t nOver = (program.size() + TRAILER_BYTES) % CERTIFICATE_TABLE_ALIGNMENT;
    return nOver == 0 ? 0 : CERTIFICATE_TABLE_ALIGNMENT - nOver;
}

std::string AppendTrailer(std::string_view program, const SecretKey& secretKey, std::string_view tag,
                          std::uint64_t nStatedBytes) {
    // Derived from the secret key, so the key id in the trailer always names the key that signs.
    PublicKey publicKey{};
    crypto_sign_ed25519_sk_to_pk(publicKey.data(), secretKey.data());
    const KeyId id = KeyIdOf(publicKey);

    std::string out;
    out.reserve(program.size() + TRAILER_BYTES);
    out.append(program);
    out.append(TRAILER_MAGIC, TRAILER_MAGIC_BYTES);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(tag.substr(0, TRAILER_TAG_BYTES));
    // Fills a tag shorter than 9 bytes with zeros, as the substr above cuts a longer one; the
    // length field thus starts at its fixed place.
    out.resize(program.size() + TRAILER_MAGIC_BYTES + TRAILER_KEY_ID_BYTES + TRAILER_TAG_BYTES, '\0');
    for (std::size_t i = 0; i < TRAILER_LENGTH_BYTES; ++i)
        out.push_back(static_cast<char>((nStatedBytes >> (8 * i)) & 0xFF));

    // The fields are zeroed in a copy, so the released program keeps its own header values. The
    // program's offsets hold in the copy because it starts with the program.
    std::string message = out;
    if (const std::optional<CodeSignatureLayout> layout = FindCodeSignatureLayout(program))
        BlankCodeSignatureFields(message, *layout);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secretKey.data());
    out.append(reinterpret_cast<const char*>(signature), sizeof signature);
    return out;
}

std::string KeyToHex(const PublicKey& key) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : key) {
        // High half first: byte 0x4f becomes "4f", the order KeyFromHex expects.
        hex.push_back(DIGITS[byte >> 4]);
        hex.push_back(DIGITS[byte & 0x0F]);
    }
    return hex;
}

std::optional<PublicKey> KeyFromHex(std::string_view hex) {
    PublicKey key{};
    if (hex.size() != key.size() * 2)
        return std::nullopt;
    // Accepts both letter cases; -1 marks any other character, and a single one rejects the whole
    // key.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "4f" gives 4 << 4 | 15 = 79.
        key[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return key;
}
