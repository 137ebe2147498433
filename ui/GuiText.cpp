#include "ui/GuiText.h"

#include "platform/CodePage.h"

wxString FromAnsi(const std::string& cp936) { return wxString::FromUTF8(platform::Cp936ToUtf8(cp936)); }

std::string ToAnsi(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return platform::Utf8ToCp936(std::string_view(utf8.data(), utf8.length()));
}
