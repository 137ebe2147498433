#include "web/HttpClient.h"

#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/NetworkErrors.h"
#include "platform/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <utility>

#include <curl/curl.h>

const char* const CHttpClient::USER_AGENTS[CHttpClient::USER_AGENT_COUNT] = {
    "User-Agent:Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/53.0.2785.143 Safari/537.36",
    "User-Agent:Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/41.0.2272.101 Safari/537.36",
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64; rv:25.0) Gecko/20100101 Firefox/25.0",
    "User-Agent:Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; Trident/6.0)",
    "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393",
};

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileDeleter {
    void operator()(FILE* file) const { std::fclose(file); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using CookieList = std::unique_ptr<curl_slist, SlistDeleter>;
using FileHandle = std::unique_ptr<FILE, FileDeleter>;

std::atomic<long> g_nDownloadStallSeconds{60};

// A null pointer, or a body growing past the cap, makes the library abort the transfer as a write
// error.
size_t WriteToString(char* data, size_t size, size_t count, void* buffer) {
    if (data == nullptr || buffer == nullptr)
        return static_cast<size_t>(-1);
    auto* body = static_cast<std::string*>(buffer);
    if (size * count > CHttpClient::MAX_BODY_BYTES - body->size())
        return 0;
    body->append(data, size * count);
    return count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    if (data == nullptr || file == nullptr)
        return static_cast<size_t>(-1);
    return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

// Called by the library at least about once a second, even while nothing arrives, so a stop
// request ends a stalled transfer promptly.
int AbortWhenFlagSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The cookie file is written here, not by the library (which would open it with a narrow fopen,
// and create it with the umask's mode): the platform layer keeps it private from its first byte
// and takes UTF-8 paths on every system. Its format is the library's own, one cookie per line as
// CURLINFO_COOKIELIST gives them. Each request starts from the text this client last wrote there,
// kept in memory: only this client writes its file, and reading it back would cost a file open
// per request (a millisecond under Wine).
constexpr char kCookieFileHeader[] = "# Netscape HTTP Cookie File\n";

void LoadCookies(CURL* handle, const std::string& text) {
    // An empty name switches the cookie engine on without the library reading a file.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    std::istringstream lines(text);
    // Comment lines (the header) are ignored by the library; "#HttpOnly_" lines are cookies.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
}

// `written` is what this client last wrote to the file: most answers set no cookie, and a file
// that would not change is not written again (on Windows a private file's write is several
// system calls, each a round trip to Wine's server under Wine). When the write fails, the cookies
// are forgotten with it, as a file that could not be written would have lost them.
void SaveCookies(CURL* handle, const std::string& path, std::string& written) {
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return;
    const CookieList owned(cookies);
    // Expired cookies are gone by now: sending the request's cookies purged them.
    std::string text = kCookieFileHeader;
    for (const curl_slist* cookie = cookies; cookie; cookie = cookie->next)
        text.append(cookie->data).append("\n");
    if (text == written)
        return;
    written.clear();
    if (platform::WritePrivateFile(path, text))
        written = std::move(text);
}

RequestFailure FailureOf(CURLcode code, long status, long osErrno) {
    switch (code) {
    case CURLE_OK:
        return status >= 400 ? RequestFailure::HttpError : RequestFailure::None;
    case CURLE_COULDNT_CONNECT:
        return RequestFailure::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return RequestFailure::TimedOut;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return platform::IsConnectionReset(osErrno) ? RequestFailure::Reset : RequestFailure::Broken;
    case CURLE_PARTIAL_FILE:
        return RequestFailure::Cut;
    case CURLE_WRITE_ERROR: // only the body cap refuses a write here
    case CURLE_FILESIZE_EXCEEDED:
        return RequestFailure::TooLarge;
    case CURLE_TOO_MANY_REDIRECTS:
        return RequestFailure::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return RequestFailure::BadProtocol;
    case CURLE_COULDNT_RESOLVE_HOST:
        return RequestFailure::HostNotFound;
    default:
        return RequestFailure::Other;
    }
}

// Appends one line; a failed append keeps the lines so far and drops the rest, as libcurl's own
// idiom would.
void AppendHeader(HeaderList& list, const char* line) {
    if (curl_slist* grown = curl_slist_append(list.get(), line)) {
        list.release();
        list.reset(grown);
    }
}

} // namespace

bool DownloadOutcome::Complete() const {
    return curlCode == CURLE_OK && httpStatus == 200 && fileClosed && expectedBytes > 0 &&
           receivedBytes == expectedBytes;
}

CHttpClient::CHttpClient() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_strUserAgent = USER_AGENTS[std::rand() % USER_AGENT_COUNT];
    // Never a relative name: without a private directory no cookie file is kept at all.
    if (const std::string dir = GetTempDir(); !dir.empty())
        m_strCookieFile = dir + NewGuidString() + ".cc";
}

CHttpClient::~CHttpClient() {
    RemoveCookieFile();
}

void CHttpClient::RemoveCookieFile() {
    if (!m_strCookieFile.empty())
        platform::RemoveFile(m_strCookieFile);
    m_strCookiesWritten.clear();
}

void CHttpClient::SetUpForProcess() {
    curl_global_init(CURL_GLOBAL_ALL);
}

std::string CHttpClient::GetTempDir() {
    return platform::UserTempDir();
}

std::string CHttpClient::NewGuidString() {
    const std::string guid = platform::NewGuidRegistryForm();
    if (guid.empty())
        return {};
    return guid.substr(1, 32);
}

std::string CHttpClient::Get(const std::string& url, const std::string& referer) {
    return Perform(url, nullptr, referer);
}

std::string CHttpClient::Post(const std::string& url, const std::string& body, const std::string& referer) {
    return Perform(url, &body, referer);
}

std::string CHttpClient::Perform(const std::string& url, const std::string* body,
                                 const std::string& referer) {
    std::string response;
    HeaderList headers;
    m_lastOutcome = RequestOutcome{};
    EasyHandle curl(curl_easy_init());
    if (!curl)
        return {};
    if (!m_strCookieFile.empty() && m_strCookiesWritten.empty())
        platform::CreatePrivateFile(m_strCookieFile);

    AppendHeader(headers, m_strUserAgent.c_str());
    AppendHeader(headers, "Accept:*/*");
    AppendHeader(headers, "X-Requested-With:XMLHttpRequest");
    AppendHeader(headers, "Connection:keep-alive");

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!referer.empty())
        curl_easy_setopt(h, CURLOPT_REFERER, referer.c_str());
    if (!m_strCookieFile.empty())
        LoadCookies(h, m_strCookiesWritten);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The site is web pages only: a redirect to ftp:// or file:// is refused, not followed, and a
    // redirect loop ends at a bound of its own.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_BODY_BYTES));
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToString);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, m_nTimeoutSeconds);
    if (m_pAbort) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbortWhenFlagSet);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, m_pAbort);
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    m_lastOutcome = {code, status, FailureOf(code, status, osErrno)};
    if (!m_strCookieFile.empty())
        SaveCookies(h, m_strCookieFile, m_strCookiesWritten);

    // The header list must outlive the handle.
    curl.reset();
    headers.reset();

    // Cut at the first NUL in place: a page may be 16 MiB, and a copy would double it. Callers read
    // the text as a C string, so whatever followed the NUL is lost to them: the answer is not whole.
    const std::size_t text = std::strlen(response.c_str());
    if (text < response.size()) {
        response.resize(text);
        if (m_lastOutcome.Ok())
            m_lastOutcome.failure = RequestFailure::Cut;
    }
    return response;
}

void CHttpClient::SetDownloadStallSecondsForTesting(long seconds) {
    g_nDownloadStallSeconds = seconds;
}

int CHttpClient::Download(const std::string& url, const std::string& path, ProgressCallback progress,
                          DownloadOutcome* outcome) {
    FileHandle file(platform::OpenFile(path, "wb"));
    if (!file)
        return 0;

    EasyHandle curl(curl_easy_init());
    CURL* h = curl.get();
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    curl_off_t expected = -1;
    if (h) {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, file.get());
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        // Without a function of ours the library would print its own meter on stderr.
        if (progress) {
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            // The classic form is the one callers are written for.
            curl_easy_setopt(h, CURLOPT_PROGRESSFUNCTION, progress);
#pragma GCC diagnostic pop
        }
        // A server that stops sending would otherwise hold the download thread for ever.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_nDownloadStallSeconds.load());

        code = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    }
    curl.reset();

    const long written = std::ftell(file.get());
    const bool closed = std::fclose(file.release()) == 0;
    if (outcome) {
        outcome->curlCode = code;
        outcome->httpStatus = status;
        outcome->expectedBytes = expected > 0 ? static_cast<double>(expected) : 0;
        outcome->receivedBytes = written > 0 ? static_cast<double>(written) : 0;
        outcome->fileClosed = closed;
    }
    return 0;
}
