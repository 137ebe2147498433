// Shared pieces of the update tests: a sandbox directory, signing keys made on the spot, and a
// stand-in for the update dialog's UI thread that drains the download's notifications.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "update/SignatureTrailer.h"
#include "update/UpdateDownload.h"

// A fresh directory under the temporary directory, removed with everything in it.
// A vendor that accepts connections and never answers: a listening socket on loopback whose
// handshakes the kernel completes and nobody reads. Closed with the object.
class CSilentVendor {
public:
    CSilentVendor();
    ~CSilentVendor();
    CSilentVendor(const CSilentVendor&) = delete;
    CSilentVendor& operator=(const CSilentVendor&) = delete;

    bool Started() const { return m_nPort != 0; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

private:
    int m_listener = -1;
    int m_nPort = 0;
};

class CSandbox {
public:
    CSandbox();
    ~CSandbox();
    CSandbox(const CSandbox&) = delete;
    CSandbox& operator=(const CSandbox&) = delete;

    const std::string& Dir() const { return m_strDir; }
    std::string Path(const std::string& name) const { return m_strDir + "/" + name; }

private:
    std::string m_strDir;
};

bool WriteFileBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadFileBytes(const std::string& path); // empty when unreadable
bool Exists(const std::string& path);
mode_t FileMode(const std::string& path); // permission bits, 0 when missing

// A key pair made for the test.
struct CTestKey {
    PublicKey publicKey{};
    SecretKey secretKey{};

    static CTestKey Make();
    // `program` with a trailer for `tag` signed by this key, padded as the signing tool pads it.
    std::string Sign(const std::string& program, const std::string& tag = "v20991231") const;
};

// A small PE image (the format of Windows programs): the headers a code signature touches, then
// filler bytes standing for the sections. `bPlus` picks PE32+ (64-bit) over PE32.
std::string MakePeImage(bool bPlus);
// A real Windows program or DLL compiled for the tests ("x86_64.exe", "i686.exe", "x86_64.dll",
// "i686.dll"); empty where this machine has no mingw-w64 compiler to make them.
std::string ReadPeSample(const std::string& name);
// What signing for Windows (osslsigncode) does to `file`: pads it to 8 bytes, appends `table` as the
// certificate table, points the data directory's entry at it and sets a new checksum.
std::string AddCodeSignature(std::string file, const std::string& table);

// Records what a download delivers; the test thread plays the UI thread.
class CRecordingHandler : public CUpdateHandler {
public:
    void OnUpdateWakeup() override;
    void OnUpdateProgress(int nPercent) override { m_percents.push_back(nPercent); }
    void OnUpdateStateChanged(UpdateState state) override { m_states.push_back(state); }

    // Drains `download` after each wake-up until `done` holds or `limit` passes; true when done.
    bool PumpUntil(CUpdateDownload& download, const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(30));
    int Wakeups() const;

    std::vector<int> m_percents;
    std::vector<UpdateState> m_states;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nWakeups = 0;
};

// The update dialog without a window: downloads `files` and, once the download has ended either
// way, answers OK (`bPressOk`) or Cancel.
bool RunHeadlessUpdater(const std::vector<ReleaseFile>& files, const std::string& baseUrl, bool bPressOk);

// A gtest parameter name made from a case's free-text name: every character that is not a letter
// or digit becomes '_'.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                c = '_';
        return name;
    }
};
