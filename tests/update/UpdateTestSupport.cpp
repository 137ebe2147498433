/*
 * Supplies what the update tests share: a mute server, a scratch directory, file helpers, signed
 * program images and a way to drive a download without a window. MakePeImage builds a small image
 * that CTestKey::Sign and AddCodeSignature can extend. CRecordingHandler counts wakeups under its
 * mutex, and PumpUntil turns them into ProcessNotifications calls on the calling thread.
 * RunHeadlessUpdater joins these steps into one run.
 */
#include "tests/update/UpdateTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Nothing here accepts: the kernel completes connections into the backlog, so a client connects
// and then waits for a reply. The port is left at 0 for the kernel to choose, and getsockname
// reads it back; m_nPort is set only if every step succeeds.
CSilentVendor::CSilentVendor() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_listener, 4) == 0 &&
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_nPort = ntohs(address.sin_port);
}

CSilentVendor::~CSilentVendor() {
    if (m_listener >= 0)
        close(m_listener);
}

CSandbox::CSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlapen-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_strDir = pattern;
}

CSandbox::~CSandbox() {
    // The path stays empty when mkdtemp failed, and then there is nothing to remove.
    if (!m_strDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strDir, ignored);
    }
}

// The inner block closes the stream before the mode is set. chmod applies the exact bits, which
// the umask would cut at creation.
bool WriteFileBytes(const std::string& path, const std::string& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

mode_t FileMode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

CTestKey CTestKey::Make() {
    // libsodium has to be initialised before it makes keys.
    EnsureSodium();
    CTestKey key;
    crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
    return key;
}

std::string CTestKey::Sign(const std::string& program, const std::string& tag) const {
    // The zero padding goes in first, so the size handed to AppendTrailer includes it.
    const std::string padded = program + std::string(CodeSignaturePadding(program), '\0');
    return AppendTrailer(padded, secretKey, tag, padded.size());
}

namespace {

constexpr std::size_t PE_AT = 0x80;
// The optional header follows the 4-byte signature and the 20-byte file header.
constexpr std::size_t OPTIONAL_AT = PE_AT + 24;

// Writes little-endian: 0x1234 becomes 34 12 00 00. The caller must leave four bytes at the
// offset, as the indexing is unchecked.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

} // namespace

std::string MakePeImage(bool bPlus) {
    std::string image(0x400 + 13, '\0'); // an odd size: the signer pads
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, PE_AT);
    // The explicit length keeps the two NULs; a shorter replacement would shrink the image and
    // shift what follows.
    image.replace(PE_AT, 4, std::string("PE\0\0", 4));
    Put16(image, PE_AT + 20, bPlus ? 240 : 224); // optional header with 16 directory entries
    Put16(image, OPTIONAL_AT, bPlus ? 0x20B : 0x10B);
    Put32(image, OPTIONAL_AT + 64, 0x1234); // the linker's checksum
    // The directory count sits at 108 in PE32+ and at 92 in PE32, while the checksum is at 64 in
    // both.
    Put32(image, OPTIONAL_AT + (bPlus ? 108 : 92), 16);
    for (std::size_t i = 0x200; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    return image;
}

std::string ReadPeSample(const std::string& name) {
    const std::string dir = PE_SAMPLES_DIR;
    return dir.empty() ? std::string() : ReadFileBytes(dir + "/" + name);
}

std::string AddCodeSignature(std::string file, const std::string& table) {
    const std::optional<CodeSignatureLayout> layout = FindCodeSignatureLayout(file);
    if (!layout)
        return file;
    // Rounds up to a multiple of 8, so 1037 bytes become 1040. This must precede the next line,
    // which records the table's offset as the new file size.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    Put32(file, layout->nTableEntryAt, static_cast<std::uint32_t>(file.size()));
    Put32(file, layout->nTableEntryAt + 4, static_cast<std::uint32_t>(table.size()));
    Put32(file, layout->nChecksumAt, 0xC0FFEE);
    return file + table;
}

void CRecordingHandler::OnUpdateWakeup() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nWakeups;
    }
    m_cv.notify_all();
}

int CRecordingHandler::Wakeups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWakeups;
}

// Notifications are processed without the mutex held, so OnUpdateWakeup can take it meanwhile. A
// wakeup that arrives during processing is not lost, because the count then differs from nSeen.
// Starting at -1 makes the first wait return at once.
bool CRecordingHandler::PumpUntil(CUpdateDownload& download, const std::function<bool()>& done,
                                  std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int nSeen = -1;
    while (true) {
        download.ProcessNotifications();
        if (done())
            return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_until(lock, deadline, [&] { return m_nWakeups != nSeen; }))
            return false;
        nSeen = m_nWakeups;
    }
}

// The result tells whether the download left the downloading state in time and bPressOk was set,
// so a failed download can also give true. The handler is declared first so that it outlives the
// download using it.
bool RunHeadlessUpdater(const std::vector<ReleaseFile>& files, const std::string& baseUrl, bool bPressOk) {
    CRecordingHandler handler;
    CUpdateDownload download(handler, files, baseUrl);
    download.Start();
    const bool bEnded =
        handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; });
    download.End();
    return bEnded && bPressOk;
}
