/*
 * Converts through localtime_r, which fills the caller's buffer and returns null on failure.
 */
#include "platform/Clock.h"

namespace platform {

bool LocalTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

} // namespace platform
