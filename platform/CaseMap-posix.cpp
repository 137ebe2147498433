#include "platform/CaseMap.h"

#include <locale.h>
#include <wctype.h>

namespace platform {

bool LowerCodePoints(std::vector<std::uint32_t>& codePoints) {
    // Not the process's locale (a GUI toolkit may have set any): a UTF-8 one of our own.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr))
        return false;
    for (std::uint32_t& cp : codePoints)
        cp = static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    freelocale(utf8);
    return true;
}

} // namespace platform
