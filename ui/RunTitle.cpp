#include "ui/RunTitle.h"

#include <algorithm>

// Wide literals: the dash and the dot are not in code page 936, which every narrow literal is.
wxString IdleTitle() {
    return L"Orlapen";
}

wxString RunTitle(const CRunProgress& progress) {
    if (progress.courses <= 0 || progress.course <= 0)
        return IdleTitle();
    wxString title = wxString::Format(L"Orlapen \u2013 %d/%d", progress.course, progress.courses);
    if (progress.percent >= 0)
        title += wxString::Format(L" \u00b7 %d%%", std::min(progress.percent, 100));
    return title;
}
