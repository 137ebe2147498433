#include "platform/WipeText.h"

#include <string.h>

namespace platform {

void WipeText(std::string& text) {
    // Growing to the capacity never reallocates; explicit_bzero is never optimised away.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace platform
