/*
 * Decides whether a downloaded file is accepted, by reading it once into memory and running checks
 * that stop at the first failure. CheckFile does the work for both public functions:
 * VerifyUpdateFile also demands a newer tag and logs refusals, VerifySignedFile does neither. The
 * cheap checks of size, trailer and key id come first and the signature last, so a valid verdict
 * means that the earlier checks passed too.
 */
#include "update/UpdateSignature.h"

#include <algorithm>
#include <cstdio>
#include <sodium.h>

#include "platform/Files.h"
#include "update/UpdateCheck.h"

namespace {

SignatureCheck Refuse(SignatureVerdict verdict, std::string strTag = {}) {
    return {verdict, std::move(strTag)};
}

} // namespace

const char* VerdictText(SignatureVerdict verdict) {
    switch (verdict) {
    case SignatureVerdict::valid:
        return "valid";
    case SignatureVerdict::noTrustedKeys:
        return "no trusted vendor key in this build";
    case SignatureVerdict::sodiumUnavailable:
        return "libsodium cannot be initialised";
    case SignatureVerdict::cannotOpen:
        return "cannot open the file";
    case SignatureVerdict::symlink:
        return "the file is a symbolic link";
    case SignatureVerdict::notRegularFile:
        return "not a regular file";
    case SignatureVerdict::tooLarge:
        return "file too large";
    case SignatureVerdict::readError:
        return "read error";
    case SignatureVerdict::tooShort:
        return "shorter than a signature trailer";
    case SignatureVerdict::badMagic:
        return "no signature trailer";
    case SignatureVerdict::lengthMismatch:
        return "trailer length does not match the file";
    case SignatureVerdict::unknownKey:
        return "signed with a key that is not trusted";
    case SignatureVerdict::tagNotNewer:
        return "release tag not newer than this program";
    case SignatureVerdict::badSignature:
        return "signature does not verify";
    }
    return "unknown";
}

namespace {

// The result's tag is empty for refusals up to the magic check. From the length check on it is
// what the trailer claims, unproven unless the verdict is valid.
SignatureCheck CheckFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                         std::uint64_t nMaxBytes, bool bRequireNewer) {
    if (trustedKeys.empty())
        return Refuse(SignatureVerdict::noTrustedKeys);
    if (!EnsureSodium())
        return Refuse(SignatureVerdict::sodiumUnavailable);

    // All later checks use this one copy in memory, so they judge the same bytes even if the file
    // at the path changes meanwhile.
    platform::FileContents file = platform::ReadWholeFile(path, nMaxBytes);
    switch (file.status) {
    case platform::FileRead::ok:
        break;
    case platform::FileRead::cannotOpen:
        return Refuse(SignatureVerdict::cannotOpen);
    case platform::FileRead::symlink:
        return Refuse(SignatureVerdict::symlink);
    case platform::FileRead::notRegularFile:
        return Refuse(SignatureVerdict::notRegularFile);
    case platform::FileRead::tooLarge:
        return Refuse(SignatureVerdict::tooLarge);
    case platform::FileRead::readError:
        return Refuse(SignatureVerdict::readError);
    }
    std::string& bytes = file.bytes;

    const std::optional<TrailerFields> trailer = ReadTrailer(bytes);
    if (!trailer)
        return Refuse(SignatureVerdict::tooShort);
    if (!trailer->bMagicOk)
        return Refuse(SignatureVerdict::badMagic);
    // The trailer must start exactly where the program it describes ends: if it states 1000 bytes
    // but one byte was inserted before it, it starts at 1001 and the file is refused.
    if (trailer->nProgramBytes != trailer->nTrailerAt)
        return Refuse(SignatureVerdict::lengthMismatch, trailer->strTag);

    // The id only picks a candidate, since two keys may be trusted during a rotation; the
    // signature must still verify with the key found here.
    const auto key = std::find_if(trustedKeys.begin(), trustedKeys.end(),
                                  [&](const PublicKey& k) { return KeyIdOf(k) == trailer->keyId; });
    if (key == trustedKeys.end())
        return Refuse(SignatureVerdict::unknownKey, trailer->strTag);
    // The tag is still unproven here, but this test can only refuse; acceptance also needs the
    // signature check below.
    if (bRequireNewer && !IsNewerRelease(trailer->strTag))
        return Refuse(SignatureVerdict::tagNotNewer, trailer->strTag);

    // In place: the fields lie in the header, apart from the trailer the views point into.
    if (trailer->codeSignature)
        BlankCodeSignatureFields(bytes, *trailer->codeSignature);
    const auto* signature = reinterpret_cast<const unsigned char*>(trailer->signature.data());
    const auto* message = reinterpret_cast<const unsigned char*>(trailer->signedPart.data());
    // Zero means the signature matches. The message is a view into the file's buffer, so the
    // blanking has to come before this call.
    if (crypto_sign_verify_detached(signature, message, trailer->signedPart.size(), key->data()) != 0)
        return Refuse(SignatureVerdict::badSignature, trailer->strTag);
    return {SignatureVerdict::valid, trailer->strTag};
}

} // namespace

SignatureCheck VerifyUpdateFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                                std::uint64_t nMaxBytes) {
    SignatureCheck check = CheckFile(path, trustedKeys, nMaxBytes, true);
    if (!check.Valid())
        std::fprintf(stderr, "orlapen: update file refused (%s): %s\n", VerdictText(check.verdict), path.c_str());
    return check;
}

SignatureCheck VerifySignedFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                                std::uint64_t nMaxBytes) {
    return CheckFile(path, trustedKeys, nMaxBytes, false);
}
