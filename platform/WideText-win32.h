// UTF-8 <-> UTF-16 at the edge of the Windows calls, and the system's words for an error. Internal
// to platform/ on Windows: nothing above it ever sees a wide string.
#pragma once

#include <string>

#include <windows.h>

namespace platform {

// Malformed UTF-8 comes out as U+FFFD.
std::wstring Widen(const std::string& utf8);
// Lone surrogates come out as U+FFFD.
std::string Narrow(const wchar_t* utf16, std::size_t length);
inline std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

// The system's message for an error code, UTF-8, on one line.
std::string SystemErrorText(DWORD error);

} // namespace platform
