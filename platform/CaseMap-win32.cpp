#include "platform/CaseMap.h"

#include <windows.h>

namespace platform {

bool LowerCodePoints(std::vector<std::uint32_t>& codePoints) {
    for (std::uint32_t& cp : codePoints) {
        // Characters beyond the Basic Multilingual Plane (none of them is in 936) stay as they are.
        if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            continue;
        const wchar_t in = static_cast<wchar_t>(cp);
        wchar_t out = 0;
        // The invariant locale: the same answer whatever the user's language (no Turkish i).
        if (LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1) == 1)
            cp = static_cast<std::uint16_t>(out);
    }
    return true;
}

} // namespace platform
