// What the system's socket error numbers mean, for the few the engine tells apart. libcurl reports
// the number as it got it from the system (errno on Linux, WSAGetLastError on Windows). Pure.
#pragma once

namespace platform {

// The other side reset the connection (ECONNRESET, WSAECONNRESET).
bool IsConnectionReset(long osError);

} // namespace platform
