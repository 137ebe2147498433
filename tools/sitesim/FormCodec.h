// Decoding of what a browser sends: form bodies, query strings, cookie headers. Pure functions,
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sitesim::detail {

// Name/value pairs in the order they were sent, both already percent-decoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// "%XX" becomes the byte XX and '+' a space; a '%' without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// Splits "a=1&b=2" (a form body or the query of an address). Field names may hold raw colons, as
// ASP.NET control names do.
FormFields DecodeForm(std::string_view text);

// The first field with exactly this name.
std::optional<std::string> FindField(const FormFields& fields, std::string_view name);
// The first field whose name matches ignoring ASCII case (IIS treats query names so).
std::optional<std::string> FindFieldNoCase(const FormFields& fields, std::string_view name);

std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The value of the named cookie in a "Cookie:" header, or empty.
std::string CookieValue(std::string_view cookieHeader, std::string_view name);

// Code page 936 text as UTF-8; nullopt when the bytes are not valid 936. Browsers on a Chinese
// Windows send form values in that code page, so credentials are compared in both readings.
std::optional<std::string> Cp936ToUtf8(std::string_view text);

// Escapes the characters that would end a text node or an attribute value, and, as ASP.NET's
// HttpUtility.HtmlEncode does, writes U+00A0 to U+00FF as numeric references ("·" as "&#183;").
// `text` is UTF-8.
std::string HtmlEncode(std::string_view text);

} // namespace sitesim::detail
