#include "tests/update/UpdateTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <sys/stat.h>

CSandbox::CSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlapen-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_strDir = pattern;
}

CSandbox::~CSandbox() {
    if (!m_strDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strDir, ignored);
    }
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

mode_t FileMode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

CTestKey CTestKey::Make() {
    EnsureSodium();
    CTestKey key;
    crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
    return key;
}

std::string CTestKey::Sign(const std::string& program, const std::string& tag) const {
    return AppendTrailer(program, secretKey, tag, program.size());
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

bool RunHeadlessUpdater(const std::string& targetPath, const std::string& baseUrl, bool bPressOk) {
    CRecordingHandler handler;
    CUpdateDownload download(handler, targetPath, baseUrl);
    download.Start();
    const bool bEnded =
        handler.PumpUntil(download, [&] { return download.State() != UpdateState::downloading; });
    download.End();
    return bEnded && bPressOk;
}
