// orlapen-sign: the vendor's tool for signed releases (see docs/releasing.md).
//
//   orlapen-sign keygen SECRETFILE          new key pair; the secret key goes to SECRETFILE (mode
//                                           0600, never overwritten), the public key is printed
//   orlapen-sign sign SECRETFILE TAG IN OUT appends the signature trailer for release TAG (to a
//                                           Windows program before its code signature, which
//                                           osslsigncode adds to OUT afterwards)
//   orlapen-sign verify PUBHEX FILE [--tag TAG]
//                                           checks FILE's trailer and signature with the key and
//                                           prints the signed tag; with --tag, also requires it
//
// Exit status: 0 done, 1 refused or failed, 2 wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "update/SignatureTrailer.h"
#include "update/UpdateSignature.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: orlapen-sign keygen SECRETFILE\n"
                         "       orlapen-sign sign SECRETFILE TAG IN OUT\n"
                         "       orlapen-sign verify PUBHEX FILE [--tag TAG]\n");
    return 2;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "orlapen-sign: %s\n", what.c_str());
    return 1;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes all of `data` to a file created anew with `mode`; never replaces an existing file.
bool WriteNewFile(const std::string& path, const std::string& data, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = write(fd, data.data() + nDone, data.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        nDone += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool IsReleaseTag(const std::string& tag) {
    if (tag.size() != TRAILER_TAG_BYTES || tag[0] != 'v')
        return false;
    for (std::size_t i = 1; i < tag.size(); ++i)
        if (tag[i] < '0' || tag[i] > '9')
            return false;
    return true;
}

int KeyGen(const std::string& secretPath) {
    PublicKey publicKey{};
    SecretKey secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    const bool bWritten = WriteNewFile(
        secretPath, std::string(reinterpret_cast<const char*>(secretKey.data()), secretKey.size()), 0600);
    sodium_memzero(secretKey.data(), secretKey.size());
    if (!bWritten)
        return Fail("cannot create " + secretPath + " (it must not exist yet): " + std::strerror(errno));
    std::printf("%s\n", KeyToHex(publicKey).c_str());
    return 0;
}

int Sign(const std::string& secretPath, const std::string& tag, const std::string& inPath,
         const std::string& outPath) {
    if (!IsReleaseTag(tag))
        return Fail("the tag must be 'v' and eight digits, like v20170506");
    std::string secret;
    if (!ReadFile(secretPath, secret) || secret.size() != SecretKey().size())
        return Fail("cannot read a secret key from " + secretPath);
    SecretKey secretKey{};
    std::memcpy(secretKey.data(), secret.data(), secretKey.size());
    sodium_memzero(secret.data(), secret.size());

    std::string program;
    struct stat st {};
    if (!ReadFile(inPath, program) || stat(inPath.c_str(), &st) != 0) {
        sodium_memzero(secretKey.data(), secretKey.size());
        return Fail("cannot read " + inPath);
    }
    const std::optional<TrailerFields> existing = ReadTrailer(program);
    if (existing && existing->bMagicOk) {
        sodium_memzero(secretKey.data(), secretKey.size());
        return Fail(inPath + " is signed already; sign the unsigned build");
    }
    const std::optional<CodeSignatureLayout> layout = FindCodeSignatureLayout(program);
    if (layout && layout->HasTable()) {
        sodium_memzero(secretKey.data(), secretKey.size());
        return Fail(inPath + " carries a Windows code signature already: sign the unsigned build with this "
                             "tool first, then with osslsigncode");
    }
    program.append(CodeSignaturePadding(program), '\0');
    const std::string signedFile = AppendTrailer(program, secretKey, tag, program.size());
    sodium_memzero(secretKey.data(), secretKey.size());
    if (!WriteNewFile(outPath, signedFile, st.st_mode & 0777))
        return Fail("cannot create " + outPath + " (it must not exist yet): " + std::strerror(errno));
    return 0;
}

// Whatever tree this tool was built from: the release's own tag is what the trailer says, and
// only the vendor knows which tag it means to publish (--tag).
int Verify(const std::string& publicHex, const std::string& path, const std::string& expectedTag) {
    const std::optional<PublicKey> key = KeyFromHex(publicHex);
    if (!key)
        return Fail("the public key must be 64 hex digits");
    const SignatureCheck check = VerifySignedFile(path, {*key});
    if (!check.Valid())
        return Fail(std::string("refused: ") + VerdictText(check.verdict));
    if (!expectedTag.empty() && check.strTag != expectedTag)
        return Fail("refused: signed for " + check.strTag + ", not " + expectedTag);
    std::printf("%s\n", check.strTag.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!EnsureSodium())
        return Fail("libsodium cannot be initialised");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return KeyGen(argv[2]);
    if (command == "sign" && argc == 6)
        return Sign(argv[2], argv[3], argv[4], argv[5]);
    if (command == "verify" && argc == 4)
        return Verify(argv[2], argv[3], "");
    if (command == "verify" && argc == 6 && std::string(argv[4]) == "--tag") {
        if (!IsReleaseTag(argv[5]))
            return Usage();
        return Verify(argv[2], argv[3], argv[5]);
    }
    return Usage();
}
