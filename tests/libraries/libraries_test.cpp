// The third-party libraries as the programs rely on them, with no code of ours in between. On
// Linux these are Debian's packages; on Windows the static builds of scripts/windows-deps.sh,
// where a build option decides whether a cookie jar under a Chinese user name can be opened at
// all, whether HTTPS goes through the system's Schannel and whether name lookups block a
// transfer's thread.
#include "tests/support/FakeServer.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using testsupport::FakeServer;

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kTlsBackend = "Schannel";
#else
constexpr const char* kTlsBackend = "OpenSSL";
#endif

class LibrariesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_ALL));
        ASSERT_GE(sodium_init(), 0);
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LibrariesEnvironment);

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

size_t AppendProc(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One GET the way the programs make it; the body, or the error in words.
struct Fetch {
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    std::string body;
};

Fetch Get(const std::string& url, const std::string& cookieFile, const std::string& cookieJar) {
    Fetch fetch;
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return fetch;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendProc);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &fetch.body);
    if (!cookieFile.empty())
        curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, cookieFile.c_str());
    if (!cookieJar.empty())
        curl_easy_setopt(curl.get(), CURLOPT_COOKIEJAR, cookieJar.c_str());
    fetch.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &fetch.status);
    return fetch; // the jar is written as the handle goes
}

// libcurl takes file names as narrow strings; the programs hand it UTF-8 on both systems.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class Sandbox {
public:
    Sandbox() {
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("orlapen-libraries-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sign-in that sets the session cookie and redirects, and a page that shows the cookie it got.
void ServeSession(FakeServer& server) {
    server.Server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "ASP.NET_SessionId=s3ss10n; path=/; HttpOnly");
        res.set_redirect("/home");
    });
    server.Server().Get("/home", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
    });
}

} // namespace

// The cookie file lives under the user's profile, whose name is often Chinese on the machines
// the programs serve: libcurl must write the jar there and read it back under that very name.
TEST(LibcurlCookieJar, IsWrittenAndReadBackUnderAChinesePath) {
    FakeServer server;
    ServeSession(server);
    ASSERT_TRUE(server.Start());
    Sandbox sandbox;
    const fs::path dir = sandbox.Dir() / u8"张三的学习记录";
    const fs::path jar = dir / u8"会话.txt";
    fs::create_directories(dir);

    const Fetch signIn = Get(server.Url("/login"), "", Utf8(jar));
    ASSERT_EQ(CURLE_OK, signIn.code) << curl_easy_strerror(signIn.code);
    EXPECT_EQ(200, signIn.status);
    EXPECT_EQ("cookie=ASP.NET_SessionId=s3ss10n", signIn.body) << "the cookie crossed the redirect";

    ASSERT_TRUE(fs::exists(jar)) << "the jar was written under another name";
    EXPECT_THAT(ReadFile(jar), HasSubstr("ASP.NET_SessionId\ts3ss10n"));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()))
        << "only the jar, no temporary file left beside it";

    const Fetch again = Get(server.Url("/home"), Utf8(jar), "");
    ASSERT_EQ(CURLE_OK, again.code) << curl_easy_strerror(again.code);
    EXPECT_EQ("cookie=ASP.NET_SessionId=s3ss10n", again.body) << "the jar was read back";
}

// HTTP and HTTPS through the system's TLS (Windows' certificate store, no CA file to ship), and
// name lookups on a thread of their own so that a timeout covers them.
TEST(LibcurlBuild, SpeaksHttpAndHttpsAndResolvesNamesAside) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(nullptr, info);
    std::vector<std::string> protocols;
    for (const char* const* p = info->protocols; *p; ++p)
        protocols.emplace_back(*p);
    EXPECT_THAT(protocols, ::testing::IsSupersetOf({"http", "https"}));
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    EXPECT_THAT(info->ssl_version ? info->ssl_version : "no TLS", HasSubstr(kTlsBackend));
    EXPECT_TRUE(info->features & CURL_VERSION_ASYNCHDNS) << "no threaded resolver";
    EXPECT_TRUE(info->features & CURL_VERSION_THREADSAFE);

    // A name rather than an address goes through that resolver.
    FakeServer server;
    ServeSession(server);
    ASSERT_TRUE(server.Start());
    const Fetch fetch = Get("http://localhost:" + std::to_string(server.Port()) + "/home", "", "");
    ASSERT_EQ(CURLE_OK, fetch.code) << curl_easy_strerror(fetch.code);
    EXPECT_EQ("cookie=", fetch.body);
}

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes(hex.size() / 2);
    size_t length = 0;
    EXPECT_EQ(0,
              sodium_hex2bin(bytes.data(), bytes.size(), hex.c_str(), hex.size(), nullptr, &length, nullptr));
    bytes.resize(length);
    return bytes;
}

// RFC 8032, section 7.1, tests 1 and 2.
struct Ed25519Vector {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
};
const Ed25519Vector kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

bool Verifies(const std::vector<unsigned char>& signature, const std::vector<unsigned char>& message,
              const std::vector<unsigned char>& publicKey) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) ==
           0;
}

} // namespace

// What the update check relies on: a published signature verifies, and a changed message,
// signature or key does not.
TEST(LibsodiumEd25519, VerifiesPublishedSignaturesAndRefusesChangedOnes) {
    for (const Ed25519Vector& v : kRfc8032) {
        SCOPED_TRACE(v.publicKey);
        const auto seed = FromHex(v.seed);
        const auto publicKey = FromHex(v.publicKey);
        const auto message = FromHex(v.message);
        const auto signature = FromHex(v.signature);

        std::vector<unsigned char> derived(crypto_sign_PUBLICKEYBYTES);
        std::vector<unsigned char> secret(crypto_sign_SECRETKEYBYTES);
        ASSERT_EQ(0, crypto_sign_seed_keypair(derived.data(), secret.data(), seed.data()));
        EXPECT_EQ(publicKey, derived);
        std::vector<unsigned char> signed_(crypto_sign_BYTES);
        ASSERT_EQ(
            0, crypto_sign_detached(signed_.data(), nullptr, message.data(), message.size(), secret.data()));
        EXPECT_EQ(signature, signed_);

        EXPECT_TRUE(Verifies(signature, message, publicKey));
        auto longer = message;
        longer.push_back(0);
        EXPECT_FALSE(Verifies(signature, longer, publicKey));
        auto changed = signature;
        changed[10] ^= 0x01;
        EXPECT_FALSE(Verifies(changed, message, publicKey));
        const auto& other = (&v == &kRfc8032[0]) ? kRfc8032[1] : kRfc8032[0];
        EXPECT_FALSE(Verifies(signature, message, FromHex(other.publicKey)));
    }
}

// A fresh key pair comes from the system's random source (RtlGenRandom on Windows).
TEST(LibsodiumEd25519, FreshKeyPairsDifferAndSignatureRoundTrips) {
    std::vector<unsigned char> public1(crypto_sign_PUBLICKEYBYTES), secret1(crypto_sign_SECRETKEYBYTES);
    std::vector<unsigned char> public2(crypto_sign_PUBLICKEYBYTES), secret2(crypto_sign_SECRETKEYBYTES);
    ASSERT_EQ(0, crypto_sign_keypair(public1.data(), secret1.data()));
    ASSERT_EQ(0, crypto_sign_keypair(public2.data(), secret2.data()));
    EXPECT_NE(public1, public2);

    const std::vector<unsigned char> message = {'O', 'r', 'l', 'a', 'p', 'e', 'n'};
    std::vector<unsigned char> signature(crypto_sign_BYTES);
    ASSERT_EQ(
        0, crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret1.data()));
    EXPECT_TRUE(Verifies(signature, message, public1));
    EXPECT_FALSE(Verifies(signature, message, public2));
}

// The key fingerprint of the signature trailer: BLAKE2b-256 (RFC 7693), unkeyed.
TEST(LibsodiumGenericHash, MatchesBlake2b256) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<unsigned char> digest(crypto_generichash_BYTES);
        ASSERT_EQ(0, crypto_generichash(digest.data(), digest.size(),
                                        reinterpret_cast<const unsigned char*>(c.input.data()),
                                        c.input.size(), nullptr, 0));
        EXPECT_EQ(FromHex(c.digest), digest);
    }
}
