#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void ReturnLargeBlocksToTheSystem() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace platform
