// The application icon, drawn for this program and embedded in it. UI thread only.
#pragma once

#include <wx/icon.h>

wxIcon AppIcon();
