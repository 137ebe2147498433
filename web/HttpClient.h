// CHttpClient: the program's only way to speak HTTP, a thin layer over libcurl's easy interface.
//
// Every Get/Post creates a fresh easy handle, performs one transfer (redirects included) and cleans
// it up before returning. What ties the requests of one client together is its cookies: each
// request starts from the client's cookies and saves them back to its cookie file whenever they
// changed, so a sign-in carries over to later requests of the same client and to no other client.
// The cookie file always holds the client's cookies; it lives in the user's private temporary
// directory (mode 0600, this user alone on Windows) and is deleted by the destructor.
//
// Get and Post return whatever body arrived, often nothing, cut at its first NUL byte; LastOutcome()
// then tells whether the request worked: the transfer ended cleanly, the whole body arrived (a NUL
// byte in it cuts it short, as a lost connection would), and the status is below 400.
// Bodies are capped at MAX_BODY_BYTES (a larger one is aborted as it arrives and counts as a failed
// request), only http and https are spoken, redirects included, and at most 10 redirects are
// followed.
//
// Threads: a client is used by one thread at a time. Download is static and uses no client state.
// SetUpForProcess must have run before the first request (the front ends do it at start-up).
// SetAbortFlag's flag may be set from any thread; a transfer in flight then ends within about a
// second.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// libcurl's classic progress-function form (CURLOPT_PROGRESSFUNCTION): user pointer (always null
// here), bytes expected, bytes received, upload expected, uploaded. Nonzero aborts the transfer.
typedef int (*ProgressCallback)(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);

// How a Download ended, for callers that must tell a whole file from a broken one.
struct DownloadOutcome {
    int curlCode = -1;        // CURLcode of the transfer; -1 when no transfer was made
    long httpStatus = 0;      // status of the last response, 0 when none arrived
    double expectedBytes = 0; // announced length of the last response, 0 when not announced
    double receivedBytes = 0; // bytes written to the file
    bool fileClosed = false;  // the file was closed without error after the transfer

    // HTTP 200, no transfer error, every announced byte written, file closed. A response that
    // announces no length is never complete: nothing would tell a whole file from a cut one.
    bool Complete() const;
};

// Why a Get or Post did not work. The words for the user are the engine's; this is the cause.
enum class RequestFailure {
    None,             // whole body, status below 400
    HttpError,        // the site answered with a status of 400 or more
    ConnectFailed,    // connection refused or not possible
    TimedOut,         // the connection or the whole request ran out of time
    Reset,            // the connection was reset by the other side
    Broken,           // the transfer broke off (no reset): a bad chunk, nothing sent back, a send error
    Cut,              // fewer bytes than the response announced, or a NUL byte cut the text short
    TooLarge,         // the body passed MAX_BODY_BYTES
    TooManyRedirects, // more than 10 redirects
    BadProtocol,      // an address (or a redirect) to a scheme other than http or https
    HostNotFound,     // the host name could not be resolved
    Other,            // anything else the library reported
};

// How the last Get or Post of a client ended.
struct RequestOutcome {
    int curlCode = -1;   // CURLcode of the transfer; -1 when none was made
    long httpStatus = 0; // status of the last response, 0 when none arrived
    RequestFailure failure = RequestFailure::Other;

    bool Ok() const { return failure == RequestFailure::None; }
};

class CHttpClient {
public:
    // The largest page or AJAX answer a Get or Post takes in (16 MiB).
    static constexpr std::size_t MAX_BODY_BYTES = 16u << 20;

    static constexpr int USER_AGENT_COUNT = 5;
    static const char* const USER_AGENTS[USER_AGENT_COUNT];

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // An empty referer sends no Referer line.
    std::string Get(const std::string& url, const std::string& referer);
    // `body` is already form-encoded and goes out as it is.
    std::string Post(const std::string& url, const std::string& body, const std::string& referer);
    // How the last Get or Post ended.
    const RequestOutcome& LastOutcome() const { return m_lastOutcome; }

    // Streams a GET of `url` into `path` (created or truncated), following at most 5 redirects.
    // Returns 0 in every case. When `outcome` is given it receives how the transfer ended. A
    // transfer slower than 1 byte/s for the stall time (60 s) is aborted. A null `progress` means
    // no progress reports.
    static int Download(const std::string& url, const std::string& path, ProgressCallback progress,
                        DownloadOutcome* outcome = nullptr);

    // The user's private temporary directory, ending in '/' (empty when none can be had).
    static std::string GetTempDir();
    // libcurl's set-up for the whole process: once, before any other thread or request exists.
    // There is no matching clean-up; the process ends with the library set up.
    static void SetUpForProcess();
    // 32 characters of a fresh GUID: the first four groups and eight digits of the last, upper case.
    static std::string NewGuidString();

    const std::string& UserAgent() const { return m_strUserAgent; }
    const std::string& CookieFile() const { return m_strCookieFile; }
    // Deletes the cookie file now rather than with the client; a later request makes it again.
    void RemoveCookieFile();

    // Transfers of this client end within about a second once *abort is true. The flag must
    // outlive the client. Null (the default) means never.
    void SetAbortFlag(const std::atomic<bool>* abort) { m_pAbort = abort; }

    // Test seams: the whole-request limit of Get/Post (30 s) and Download's stall time (60 s).
    // The product never changes them.
    void SetTimeoutForTesting(long seconds) { m_nTimeoutSeconds = seconds; }
    static void SetDownloadStallSecondsForTesting(long seconds);

private:
    std::string Perform(const std::string& url, const std::string* body, const std::string& referer);

    std::string m_strUserAgent;
    std::string m_strCookieFile;
    std::string m_strCookiesWritten; // the cookie file's text as this client last wrote it: the
                                     // cookies the next request sends
    const std::atomic<bool>* m_pAbort = nullptr;
    long m_nTimeoutSeconds = 30;
    RequestOutcome m_lastOutcome;
};
