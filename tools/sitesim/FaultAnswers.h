// How a fault spoils the site's real answer to a request. Runs on the server's worker thread,
// after the site has worked out that answer (status, headers and body) in `response`.
#pragma once

#include "tools/sitesim/Connection.h"
#include "tools/sitesim/SiteSim.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace sitesim::detail {

// The answers that stream (Drip, Endless, Huge) or end the connection (Cut, Reset, BrokenChunked)
// are written by a content provider; `streams` must outlive the server.
void SpoilAnswer(const Fault& fault, const httplib::Request& request, httplib::Response& response,
                 OpenStreams& streams);

} // namespace sitesim::detail
