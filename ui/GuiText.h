// The GUI's text boundary: the engine speaks code page 936, wxWidgets speaks Unicode.
// Every string that crosses between them goes through these two functions. Any thread.
#pragma once

#include <string>
#include <wx/string.h>

wxString FromAnsi(const std::string& cp936);
std::string ToAnsi(const wxString& text);
