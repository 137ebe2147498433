// What the recording notification service (NotificationRecorder.py, run by with-session-bus.sh)
// was asked to show.
#pragma once

#include <string>
#include <vector>

namespace guitest {

struct Notification {
    std::string summary; // UTF-8, as the service got them
    std::string body;
    int urgency = 1;  // the hint: 0 low, 1 normal, 2 critical
    int expires = -1; // milliseconds; -1 the service's choice, 0 never
};

// Every Notify call the service has answered so far, in order.
std::vector<Notification> Recorded();

} // namespace guitest
