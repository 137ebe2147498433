// Local time: the calendar fields of a moment in the user's time zone. Any thread (the
// conversion keeps no shared buffer).
#pragma once

#include <ctime>

namespace platform {

// Fills `local` with `when` in local time; false (and `local` unspecified) when the moment cannot
// be converted.
bool LocalTime(std::time_t when, std::tm& local);

} // namespace platform
