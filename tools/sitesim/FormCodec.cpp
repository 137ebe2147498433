/*
 * Takes apart what a browser sends and escapes text for the pages sent back. DecodeForm splits at
 * the separators first and percent-decodes each piece afterwards, so an encoded '&' or '=' stays
 * inside its name or value; the finders then scan those pairs in order. Decoding yields raw bytes
 * in whatever code page the browser used, which Cp936ToUtf8 can reread as UTF-8. Cookie values are
 * only trimmed, not percent-decoded.
 */
#include "tools/sitesim/FormCodec.h"

#include <iconv.h>

#include "web/TextRoutines.h"

namespace sitesim::detail {

namespace {

// Gives -1 for anything but a hex digit; PercentDecode checks for that before it combines two
// digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leaves bytes from 0x80 up alone, whatever the locale, so multi-byte characters survive.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a '+'. Skipping both digits keeps the result from
            // being decoded again into a space.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormFields DecodeForm(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // Skips the empty piece in "a=1&&b=2" rather than adding a nameless field.
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // Only the first '=' separates: "a=b=c" gives the value "b=c", and a bare "a" gets an
            // empty one.
            if (eq == std::string_view::npos)
                fields.emplace_back(PercentDecode(pair), std::string());
            else
                fields.emplace_back(PercentDecode(pair.substr(0, eq)), PercentDecode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return fields;
}

std::optional<std::string> FindField(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> FindFieldNoCase(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string CookieValue(std::string_view cookieHeader, std::string_view name) {
    while (!cookieHeader.empty()) {
        const size_t semi = cookieHeader.find(';');
        const std::string_view pair = TrimWhiteSpace(cookieHeader.substr(0, semi));
        const size_t eq = pair.find('=');
        // The first match wins. A cookie with an empty value gives the same result as no cookie.
        if (eq != std::string_view::npos && TrimWhiteSpace(pair.substr(0, eq)) == name)
            return std::string(TrimWhiteSpace(pair.substr(eq + 1)));
        if (semi == std::string_view::npos)
            break;
        cookieHeader.remove_prefix(semi + 1);
    }
    return std::string();
}

std::optional<std::string> Cp936ToUtf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in(text);
    // No CP936 byte grows to more than three UTF-8 bytes, so a single iconv call has room for
    // everything.
    std::string out(text.size() * 3 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Also catches text that ends in the middle of a double-byte character.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::string HtmlEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // U+00A0-U+00FF: C2 A0-BF and C3 80-BF in UTF-8.
        const auto lead = static_cast<unsigned char>(c);
        if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            // For "·", C2 B7: 2 * 64 + 55 = 183, written as "&#183;".
            const unsigned cp = (lead & 0x1Fu) << 6 | (trail & 0x3Fu);
            // C2 80 to C2 9F come out below 0xA0 and are copied unchanged, one byte at a time.
            if ((trail & 0xC0) == 0x80 && cp >= 0xA0) {
                out += "&#" + std::to_string(cp) + ";";
                ++i;
                continue;
            }
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace sitesim::detail
