// The desktop notification that tells a user who is looking elsewhere that a run has ended. It goes
// through the toolkit's notification support (the freedesktop notification service on the session
// bus). Where no such service answers, nothing is shown and nothing is reported: a notice that
// cannot be given must not get in the way of the program.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

class wxNotificationMessage;
class wxWindow;

class CRunNotice {
public:
    CRunNotice();
    ~CRunNotice();
    CRunNotice(const CRunNotice&) = delete;
    CRunNotice& operator=(const CRunNotice&) = delete;

    // Shows "Orlapen" with `summary` (code page 936), in place of the one shown before.
    void Show(wxWindow* parent, const std::string& summary);

private:
    // Kept until the next notice or the end of the dialog, so that it stays on screen for the
    // service's usual time rather than going with a local object.
    std::unique_ptr<wxNotificationMessage> m_message;
};
