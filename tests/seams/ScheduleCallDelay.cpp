// The loopback desktop program's scheduler delay (ui/ScheduleQueue.h): ORLAPEN_TEST_SCHEDULE_DELAY_MS
// milliseconds before each call to the system's scheduler, as a Task Scheduler that is slow to
// answer (its first connection after log-in, a busy PC) would take. Linked in the place of the
// shipped ScheduleCallDelay, which waits for nothing.
#include <cstdlib>
#include <string>

#include "ui/ScheduleQueue.h"

std::chrono::milliseconds ScheduleCallDelay() {
    const char* text = std::getenv("ORLAPEN_TEST_SCHEDULE_DELAY_MS");
    if (text == nullptr || *text == '\0')
        return std::chrono::milliseconds(0);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return std::chrono::milliseconds(*end == '\0' && value > 0 ? value : 0);
}
