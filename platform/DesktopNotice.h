// A desktop notification from a program without a window: how an unattended run tells the user
// what came of it.
//
// Linux: the freedesktop notification service (org.freedesktop.Notifications) on the session bus,
// asked once with a time limit; no session bus or no service means no notification.
// Windows: an unattended run there is the desktop program's, whose notification-area icon gives
// the notice (ui/); a program without a window has nothing to show one with, and says so (false).
//
// Any thread. Never throws; never waits longer than NOTICE_TIMEOUT.
#pragma once

#include <chrono>
#include <string>

namespace platform {

inline constexpr std::chrono::seconds NOTICE_TIMEOUT{5};

enum class NoticeUrgency {
    Normal,   // goes away on its own
    Critical, // a failure nobody may miss: it stays until the user dismisses it (Linux: urgency
              // "critical", which notification services keep on screen)
};

// Title and body in code page 936. True when the service took the notification.
bool ShowDesktopNotice(const std::string& title, const std::string& body,
                       NoticeUrgency urgency = NoticeUrgency::Normal);

} // namespace platform
