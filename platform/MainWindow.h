// The application's main window as worker threads see it: a target for posted messages.
//
// A front end registers itself once it can take messages (the dialog in its start-up, the command
// line program before it starts a run) and unregisters before it goes away. Workers post to it
// from any thread. Post() on the target is called on the posting thread: it must not block and
// must not touch the GUI; it hands the message to the thread that owns the window (a queued event,
// a wake-up) and returns. Unregistering waits for a post in flight, so after SetMainWindow(nullptr)
// returns no post reaches the old target. A post with no window registered fails harmlessly.
#pragma once

#include <cstdint>

namespace platform {

// The first message number the application may give its own messages (what Windows calls WM_APP;
// not that name, which Windows' headers make a macro wherever a toolkit includes them).
constexpr unsigned APP_MESSAGE_FIRST = 0x8000;

class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    virtual void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

void SetMainWindow(IMessageTarget* target);

// False when no main window is registered.
bool PostToMainWindow(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace platform
