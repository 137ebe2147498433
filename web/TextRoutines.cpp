// The free text routines of web/TextRoutines.h. The paced requests live with CStudyTask.
#include "web/TextRoutines.h"

#include "platform/CodePage.h"
#include "platform/MbcsText.h"

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            result += ch;
        } else if (IsWhiteSpaceByte(ch)) {
            result += '+';
        } else {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 0xF];
        }
    }
    return result;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return platform::Utf8ToCp936(TrimWhiteSpace(utf8));
}

std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end,
                           std::size_t pos) {
    const std::size_t found = platform::MbcsFind(text, start, pos);
    if (found == std::string_view::npos) {
        return {};
    }
    const std::size_t value = found + start.size();
    const std::size_t stop = platform::MbcsFind(text, end, value);
    if (stop == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(value, stop - value));
}
