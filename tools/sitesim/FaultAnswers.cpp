#include "tools/sitesim/FaultAnswers.h"

#include "tools/sitesim/SitePages.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace sitesim::detail {

namespace {

using namespace std::chrono_literals;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kDefaultFtpTarget = "ftp://127.0.0.1:21/";
constexpr long long kDefaultHugeBytes = 200LL * 1024 * 1024;
constexpr size_t kPiece = 64 * 1024; // what a streamed answer writes at a time
constexpr int kFloodCookies = 1000;
constexpr auto kDripInterval = 1s;
// Long enough for loopback, short enough that a stop is not held up.
constexpr auto kDeliveryWait = 1s;

// 64 KiB of blank lines: what a padded or endless answer goes on with after the real page.
const std::string& Filler() {
    static const std::string filler = [] {
        std::string text(kPiece, ' ');
        for (size_t i = 63; i < text.size(); i += 64)
            text[i] = '\n';
        return text;
    }();
    return filler;
}

// One chunk of a chunked body; `data` must not be empty, which would end the body.
std::string Chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    std::string chunk(size);
    chunk.append(data);
    chunk += "\r\n";
    return chunk;
}

const std::string& FillerChunk() {
    static const std::string chunk = Chunk(Filler());
    return chunk;
}

// Replaces the whole answer, as a server does that fails before it writes the page.
void Replace(httplib::Response& response, int status, const std::string& page) {
    response.headers.clear();
    response.status = status;
    response.set_content(page, kHtml);
}

void Redirect(httplib::Response& response, const std::string& location) {
    Replace(response, 302, ObjectMovedPage(location));
    response.set_header("Location", location);
}

void FloodCookies(httplib::Response& response) {
    const std::string value(80, 'c');
    for (int i = 0; i < kFloodCookies; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "flood%04d=", i);
        response.headers.emplace("Set-Cookie", name + value + "; path=/");
    }
}

// After the first line (the doctype of a page, the first statement of an AJAX answer), so that
// every field the client looks for comes after it.
void InsertNul(std::string& body) {
    const size_t lineEnd = body.find('\n');
    body.insert(lineEnd == std::string::npos ? 0 : lineEnd + 1, 1, '\0');
}

// The real page, taken out of an answer that keeps its status and other headers, for a content
// provider to write instead.
struct TakenPage {
    std::shared_ptr<const std::string> page;
    std::string contentType;
};

TakenPage TakePage(httplib::Response& response) {
    TakenPage taken{std::make_shared<const std::string>(std::move(response.body)),
                    response.get_header_value("Content-Type")};
    response.body.clear();
    // set_content_provider adds the header again; httplib keeps headers in a multimap.
    response.headers.erase("Content-Type");
    if (taken.contentType.empty())
        taken.contentType = kHtml;
    return taken;
}

// The connection an answer streams to, tracked for Stop() until httplib is done with the answer.
struct Link {
    int fd = -1;
    bool open = false; // false: the site is stopping, and nothing is to be written
};

} // namespace

void SpoilAnswer(const Fault& fault, const httplib::Request& request, httplib::Response& response,
                 OpenStreams& streams) {
    switch (fault.kind) {
    case FaultKind::Status:
        Replace(response, fault.status, ErrorPage(fault.status));
        return;
    case FaultKind::RedirectToFtp:
        Redirect(response, fault.target.empty() ? kDefaultFtpTarget : fault.target);
        return;
    case FaultKind::RedirectLoop:
        Redirect(response, request.target);
        return;
    case FaultKind::CookieFlood:
        FloodCookies(response);
        return;
    case FaultKind::Nul:
        InsertNul(response.body);
        return;
    default:
        break;
    }

    // The rest write the real page themselves, from a content provider.
    const TakenPage taken = TakePage(response);
    const std::shared_ptr<const std::string> page = taken.page;
    const std::string& type = taken.contentType;
    Link link;
    link.fd = FindServerSocket(request);
    link.open = streams.Add(link.fd);
    // Runs when httplib destroys the response, which is before it closes the socket.
    auto release = [&streams, fd = link.fd](bool) { streams.Remove(fd); };
    const size_t half = page->size() / 2;

    switch (fault.kind) {
    case FaultKind::Cut:
        response.set_content_provider(
            std::max<size_t>(page->size(), 1), type,
            [page, half](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && half > 0)
                    return sink.write(page->data(), half);
                return false; // httplib closes the connection: the announced rest never comes
            },
            release);
        return;
    case FaultKind::Reset:
        response.set_content_provider(
            std::max<size_t>(page->size(), 1), type,
            [page, half, link](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && half > 0)
                    return sink.write(page->data(), half);
                if (link.fd >= 0) {
                    WaitUntilDelivered(link.fd, kDeliveryWait);
                    ResetConnection(link.fd);
                }
                return false;
            },
            release);
        return;
    case FaultKind::Drip:
        response.set_content_provider(
            std::max<size_t>(page->size(), 1), type,
            [page, link, &streams](size_t offset, size_t, httplib::DataSink& sink) {
                if (!link.open || offset >= page->size())
                    return false;
                if (offset > 0 && !streams.WaitWhileWanted(link.fd, kDripInterval))
                    return false;
                return sink.write(page->data() + offset, 1);
            },
            release);
        return;
    case FaultKind::Endless:
        // Framed here rather than by httplib's chunked provider, which would compress the stream
        // for a client that accepts gzip.
        response.set_header("Transfer-Encoding", "chunked");
        response.set_content_provider(
            type,
            [page, link, &streams](size_t offset, httplib::DataSink& sink) {
                if (!link.open || streams.Stopping())
                    return false;
                if (offset == 0 && !page->empty()) {
                    const std::string first = Chunk(*page);
                    return sink.write(first.data(), first.size());
                }
                return sink.write(FillerChunk().data(), FillerChunk().size());
            },
            release);
        return;
    case FaultKind::BrokenChunked:
        response.set_header("Transfer-Encoding", "chunked");
        response.set_content_provider(
            type,
            [page, half](size_t, httplib::DataSink& sink) {
                const std::string_view text = page->empty() ? std::string_view(" ") : std::string_view(*page);
                const size_t first = std::max<size_t>(half, 1);
                const std::string valid = Chunk(text.substr(0, first));
                // A chunk size that is not hexadecimal, then the rest of the page.
                const std::string broken = "zz\r\n" + std::string(text.substr(first)) + "\r\n";
                sink.write(valid.data(), valid.size());
                sink.write(broken.data(), broken.size());
                return false; // and close
            },
            release);
        return;
    case FaultKind::Huge: {
        const long long wanted = fault.bytes > 0 ? fault.bytes : kDefaultHugeBytes;
        response.set_content_provider(
            std::max<size_t>(static_cast<size_t>(wanted), page->size()), type,
            [page, link, &streams](size_t offset, size_t length, httplib::DataSink& sink) {
                if (!link.open || streams.Stopping())
                    return false;
                if (offset < page->size())
                    return sink.write(page->data() + offset,
                                      std::min({page->size() - offset, kPiece, length}));
                return sink.write(Filler().data(), std::min(kPiece, length));
            },
            release);
        return;
    }
    default:
        return;
    }
}

} // namespace sitesim::detail
