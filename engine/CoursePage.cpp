#include "engine/CoursePage.h"

#include <climits>

#include "platform/MbcsText.h"
#include "web/TextRoutines.h"

namespace {

constexpr std::string_view kPercentMarker = "name=percent";
constexpr std::string_view kPlayerMarker = "flashplay.aspx";

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

int ParseLeadingInt(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

CCoursePage ParseCoursePage(std::string_view page) {
    CCoursePage result;

    const std::size_t percent = platform::MbcsFind(page, kPercentMarker);
    if (percent == std::string_view::npos)
        return result;
    result.hasProgress = true;
    result.progress = ParseLeadingInt(ExtractBetween(page, "value=\"", "%", percent));

    const std::size_t player = platform::MbcsFind(page, kPlayerMarker);
    if (player == std::string_view::npos)
        return result;
    const std::size_t quote = platform::MbcsFind(page, "\"", player);
    if (quote == std::string_view::npos)
        return result;
    result.hasPlayer = true;
    result.playerPath = page.substr(player, quote - player);
    // The title starts past the closing quote and the '>' of the link tag.
    const std::size_t titleStart = quote + 2;
    if (titleStart <= page.size()) {
        const std::size_t end = platform::MbcsFind(page, "</a>", titleStart);
        if (end != std::string_view::npos)
            result.title = page.substr(titleStart, end - titleStart);
    }
    return result;
}

bool IsSignInPage(std::string_view page) {
    // The login form's own field name, which no other page of the site carries.
    return platform::MbcsContains(page, "Login1:txtUserID") || platform::MbcsContains(page, "login1:txtuserid");
}
