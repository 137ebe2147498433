#include "platform/Memory.h"

namespace platform {

void ReturnLargeBlocksToTheSystem() {}

} // namespace platform
