// The loopback update program's seam between the two programs' swaps (update/UpdateRoadCore.h):
// with ORLAPEN_TEST_END_BETWEEN_SWAPS set, the process ends there at once, with status 70 and no
// clean-up of any kind, as a crash or a power cut would end it. Linked in the place of the shipped
// BetweenProgramSwaps, which does nothing.
#include <cstdlib>

#include "update/UpdateRoadCore.h"

void BetweenProgramSwaps() {
    const char* text = std::getenv("ORLAPEN_TEST_END_BETWEEN_SWAPS");
    if (text != nullptr && *text != '\0')
        std::_Exit(70);
}
