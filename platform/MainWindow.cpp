#include "platform/MainWindow.h"

#include <mutex>

namespace platform {
namespace {

// The lock is held across Post() so that unregistering cannot return while a post is still
// running on another thread. Post() never blocks, so holding it there is cheap.
std::mutex g_lock;
IMessageTarget* g_target = nullptr;

} // namespace

void SetMainWindow(IMessageTarget* target) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_target = target;
}

bool PostToMainWindow(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_target)
        return false;
    g_target->Post(msg, wParam, lParam);
    return true;
}

} // namespace platform
