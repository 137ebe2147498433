#include "platform/RunLock.h"

#include "platform/UserDirs.h"

namespace platform {

std::string RunLockPath(const std::string& account, const std::string& dir) {
    std::string base = dir;
    if (base.empty()) {
        const std::string state = StateDir();
        if (state.empty())
            return {};
        base = state + "/runs";
    }
    static const char DIGITS[] = "0123456789abcdef";
    std::string name;
    for (unsigned char c : account) {
        name += DIGITS[c >> 4];
        name += DIGITS[c & 15];
    }
    return base + "/" + name + ".lock";
}

} // namespace platform
