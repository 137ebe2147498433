// The free text routines of web/TextRoutines.h. The paced requests live with CStudyTask.
#include "web/TextRoutines.h"

#include <cstdint>

#include "platform/CodePage.h"
#include "platform/MbcsText.h"

namespace {

struct NamedReference {
    std::string_view name; // between '&' and ';'
    char text;
};

constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
};

// The UTF-8 form of a code point, empty for one that is no character (NUL, a surrogate, beyond
// U+10FFFF).
std::string Utf8Of(std::uint32_t cp) {
    std::string out;
    if (cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF)
        platform::AppendUtf8(out, cp);
    return out;
}

// The code page 936 text of a numeric reference's body ("#39", "#x4E2D"); empty when it is not
// one, or names a character 936 lacks.
std::string NumericReference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#')
        return {};
    const bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return {};
    std::uint32_t cp = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return {};
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    const std::string utf8 = Utf8Of(cp);
    if (utf8.empty())
        return {};
    std::string text = platform::Utf8ToCp936(utf8);
    // The conversion writes '?' for a character 936 lacks.
    return text == "?" && cp != '?' ? std::string() : text;
}

// What the reference at html[at] (an '&') stands for, and its length through the ';'; a length of
// 0 when there is none to decode there.
std::string_view::size_type Reference(std::string_view html, std::size_t at, std::string& text) {
    constexpr std::size_t kLongest = 12; // "&#x0010FFFF;"
    const std::size_t semicolon = html.substr(at, kLongest).find(';');
    if (semicolon == std::string_view::npos)
        return 0;
    const std::string_view body = html.substr(at + 1, semicolon - 1);
    for (const NamedReference& named : kNamedReferences) {
        if (body == named.name) {
            text.assign(1, named.text);
            return semicolon + 1;
        }
    }
    text = NumericReference(body);
    return text.empty() ? 0 : semicolon + 1;
}

} // namespace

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

std::string HtmlToText(std::string_view html) {
    std::string text;
    bool space = false; // white space seen since the last character kept
    const auto keep = [&](std::string_view piece) {
        if (space && !text.empty())
            text += ' ';
        space = false;
        text += piece;
    };
    std::string decoded;
    for (std::size_t i = 0; i < html.size() && html[i] != '\0'; ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t close = html.find('>', i);
            if (close == std::string_view::npos)
                break; // a tag that never ends hides the rest
            i = close;
            continue;
        }
        if (IsWhiteSpaceByte(c)) {
            space = true;
            continue;
        }
        if (c == '&') {
            if (const std::size_t length = Reference(html, i, decoded)) {
                // A decoded space folds with its neighbours like any other.
                if (decoded.size() == 1 && IsWhiteSpaceByte(decoded[0]))
                    space = true;
                else
                    keep(decoded);
                i += length - 1;
                continue;
            }
        }
        keep(std::string_view(&html[i], 1));
    }
    return text;
}
