#include "platform/NetworkErrors.h"

#include <cerrno>

namespace platform {

bool IsConnectionReset(long osError) { return osError == ECONNRESET; }

} // namespace platform
