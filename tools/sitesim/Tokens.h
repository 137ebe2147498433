// The random values the site hands out: view states, AJAX fingerprints and session ids.
//
// Not thread-safe: the site state calls it under its own lock.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace sitesim::detail {

class TokenSource {
public:
    TokenSource();

    // Base64 like an ASP.NET view state ("/wEP..."); always holds '+', '/' and '=', so that a
    // client which forgets to form-encode it is caught.
    std::string NewViewState();
    // Upper-case hex, as MagicAjax writes its fingerprints; browsers send them without encoding.
    std::string NewFingerprint();
    // 24 characters of a-z and 0-5, the shape of an ASP.NET_SessionId.
    std::string NewSessionId();

private:
    std::mt19937_64 m_engine;
};

} // namespace sitesim::detail
