#include "update/UpdateSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/UpdateCheck.h"

namespace {

// Owns one open file descriptor.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int m_fd;
};

SignatureCheck Refuse(SignatureVerdict verdict, std::string strTag = {}) {
    return {verdict, std::move(strTag)};
}

// Reads the whole file through `fd`; false on a read error or when it changed size under us.
bool ReadAll(int fd, std::size_t nBytes, std::string& out) {
    out.resize(nBytes);
    std::size_t nDone = 0;
    while (nDone < nBytes) {
        const ssize_t n = read(fd, out.data() + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<std::size_t>(n);
    }
    char extra;
    return read(fd, &extra, 1) == 0;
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

SignatureCheck CheckFile(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                         std::uint64_t nMaxBytes, bool bRequireNewer) {
    if (trustedKeys.empty())
        return Refuse(SignatureVerdict::noTrustedKeys);
    if (!EnsureSodium())
        return Refuse(SignatureVerdict::sodiumUnavailable);

    // O_NOFOLLOW with fstat on the same descriptor: what is checked is what is read. O_NONBLOCK
    // keeps a FIFO planted under the name from blocking the open.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.m_fd < 0)
        return Refuse(errno == ELOOP ? SignatureVerdict::symlink : SignatureVerdict::cannotOpen);
    struct stat st {};
    if (fstat(file.m_fd, &st) != 0)
        return Refuse(SignatureVerdict::readError);
    if (!S_ISREG(st.st_mode))
        return Refuse(SignatureVerdict::notRegularFile);
    if (static_cast<std::uint64_t>(st.st_size) > nMaxBytes)
        return Refuse(SignatureVerdict::tooLarge);

    std::string bytes;
    if (!ReadAll(file.m_fd, static_cast<std::size_t>(st.st_size), bytes))
        return Refuse(SignatureVerdict::readError);

    const std::optional<TrailerFields> trailer = ReadTrailer(bytes);
    if (!trailer)
        return Refuse(SignatureVerdict::tooShort);
    if (!trailer->bMagicOk)
        return Refuse(SignatureVerdict::badMagic);
    if (trailer->nProgramBytes != bytes.size() - TRAILER_BYTES)
        return Refuse(SignatureVerdict::lengthMismatch, trailer->strTag);

    const auto key = std::find_if(trustedKeys.begin(), trustedKeys.end(),
                                  [&](const PublicKey& k) { return KeyIdOf(k) == trailer->keyId; });
    if (key == trustedKeys.end())
        return Refuse(SignatureVerdict::unknownKey, trailer->strTag);
    if (bRequireNewer && !IsNewerRelease(trailer->strTag))
        return Refuse(SignatureVerdict::tagNotNewer, trailer->strTag);

    const auto* signature = reinterpret_cast<const unsigned char*>(trailer->signature.data());
    const auto* message = reinterpret_cast<const unsigned char*>(trailer->signedPart.data());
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
