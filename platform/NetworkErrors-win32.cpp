#include "platform/NetworkErrors.h"

#include <winsock2.h>

namespace platform {

bool IsConnectionReset(long osError) { return osError == WSAECONNRESET; }

} // namespace platform
