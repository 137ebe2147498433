// The main window's title, which shows at a glance where a run is: "Orlapen" while idle, and
// "Orlapen – 2/3 · 68%" (course 2 of 3 at 68 %) during a run. Any thread; pure.
#pragma once

#include <wx/string.h>

#include "engine/StudyTask.h"

// The title while no run is going.
wxString IdleTitle();
// The title for a run at `progress`: the idle title until the course list is read, the course
// alone until its page was read, and the site's percentage (capped at 100) after that.
wxString RunTitle(const CRunProgress& progress);
