// The authenticity check of a downloaded program file, before it may replace the program or run.
//
// The file must be a regular file (a symlink is refused, not followed) no larger than the cap,
// carry a well-formed signature trailer (SignatureTrailer.h) whose key id names one of the trusted
// keys and whose release tag is newer than RELEASE_TAG (so an older signed release cannot be
// replayed), and the Ed25519 signature must verify with that key over every byte before it (in a
// Windows program, the bytes before its code signature, two header fields zeroed).
//
// Call it only once the download has closed the file. Any thread. Every refusal is logged to
// stderr with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/SignatureTrailer.h"

enum class SignatureVerdict {
    valid,
    noTrustedKeys, // the build trusts no key: every update is refused
    sodiumUnavailable,
    cannotOpen,
    symlink,
    notRegularFile,
    tooLarge,
    readError,
    tooShort,       // shorter than a trailer
    badMagic,       // no trailer (an unsigned file) or a damaged one
    lengthMismatch, // the trailer's N is not the size of the bytes before it
    unknownKey,     // key id of no trusted key
    tagNotNewer,    // not a 9-byte "v" tag greater than RELEASE_TAG
    badSignature,
};

// A short English reason, for logs and the signing tool.
const char* VerdictText(SignatureVerdict verdict);

inline constexpr std::uint64_t UPDATE_FILE_MAX_BYTES = 256ull * 1024 * 1024;

struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::cannotOpen;
    std::string strTag; // the trailer's release tag when the file got that far
    bool Valid() const { return verdict == SignatureVerdict::valid; }
};

SignatureCheck VerifyUpdateFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                                std::uint64_t nMaxBytes = UPDATE_FILE_MAX_BYTES);

// The same checks without comparing the signed tag with this program's RELEASE_TAG (the signing
// tool, which verifies a release whatever tree it was built from). Refusals are not logged.
SignatureCheck VerifySignedFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                                std::uint64_t nMaxBytes = UPDATE_FILE_MAX_BYTES);
