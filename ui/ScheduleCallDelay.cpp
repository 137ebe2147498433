// In a file of its own, so that a test build can link its own ScheduleCallDelay in its place.
#include "ui/ScheduleQueue.h"

std::chrono::milliseconds ScheduleCallDelay() { return std::chrono::milliseconds(0); }
