// In a file of its own, so that a test build can link its own BetweenProgramSwaps in its place.
#include "update/UpdateRoadCore.h"

void BetweenProgramSwaps() {}
