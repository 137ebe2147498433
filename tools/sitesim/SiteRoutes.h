// Request routing of the simulated site. Paths and query names are matched ignoring ASCII case,
// as IIS does. The handlers run on the server's worker threads and keep all state in SiteState.
#pragma once

#include "tools/sitesim/SiteState.h"

namespace httplib {
class Server;
}

namespace sitesim::detail {

// Routes every GET and POST of `server` to the site; `state` must outlive the server.
void InstallRoutes(httplib::Server& server, SiteState& state);

} // namespace sitesim::detail
