// What the recording notification service (NotificationRecorder.py, run by with-session-bus.sh)
// was asked to show.
#pragma once

#include <string>
#include <vector>

namespace guitest {

struct Notification {
    std::string summary; // UTF-8, as the service got them
    std::string body;
};

// Every Notify call the service has answered so far, in order.
std::vector<Notification> Recorded();

} // namespace guitest
