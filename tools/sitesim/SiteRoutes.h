// Request routing of the simulated site. Paths and query names are matched ignoring ASCII case,
// as IIS does. The handlers run on the server's worker threads and keep all state in SiteState.
#pragma once

#include "tools/sitesim/Connection.h"
#include "tools/sitesim/FaultList.h"
#include "tools/sitesim/SiteState.h"

#include <string>

namespace httplib {
class Server;
}

namespace sitesim::detail {

// Routes every GET and POST of `server` to the site, spoiling answers as `faults` say; all three
// must outlive the server.
void InstallRoutes(httplib::Server& server, SiteState& state, FaultList& faults, OpenStreams& streams);

// The stage a request is, from its method and lower-case path; Stage::Any for none of them.
Stage StageOf(const std::string& method, const std::string& path);

} // namespace sitesim::detail
