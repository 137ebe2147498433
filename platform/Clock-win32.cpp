/*
 * Converts through localtime_s, which takes the buffer first and returns zero on success.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

bool LocalTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

} // namespace platform
