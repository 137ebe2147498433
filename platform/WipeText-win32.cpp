#include "platform/WipeText.h"

#include <windows.h>

namespace platform {

void WipeText(std::string& text) {
    // Growing to the capacity never reallocates; SecureZeroMemory is never optimised away.
    text.resize(text.capacity());
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

} // namespace platform
