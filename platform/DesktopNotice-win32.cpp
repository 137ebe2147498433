#include "platform/DesktopNotice.h"

namespace platform {

bool ShowDesktopNotice(const std::string&, const std::string&, NoticeUrgency) {
    // No window, no notification-area icon to show it from: the desktop program's unattended mode
    // is what the Task Scheduler starts, and it shows its own.
    return false;
}

} // namespace platform
