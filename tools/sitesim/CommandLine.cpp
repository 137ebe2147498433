#include "tools/sitesim/CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace sitesim {

const char* const kUsage =
    "Usage: orlapen-sitesim [--port N] [--expire-after N] [--frozen-progress | --percent-per-pass N]\n"
    "                       [--log-requests]\n"
    "                       [--account ID:PASSWORD]... [--fault STAGE:KIND[:TIMES]]...\n"
    "Serves the simulated training site on http://127.0.0.1:N (N = 0: any free port).\n"
    "Demo accounts: demo / demo123 and demo2 / demo456.\n"
    "  --port N             port to listen on (default 0)\n"
    "  --expire-after N     end the sign-in after N more requests\n"
    "  --frozen-progress    a complete pass in the player moves no course's progress\n"
    "  --percent-per-pass N progress a complete pass in the player adds (1 to 100; default 34)\n"
    "  --log-requests       on stopping, print every request served as a line\n"
    "                       \"served SECONDS STATUS METHOD PATH\", SECONDS on the system's\n"
    "                       monotonic clock (CLOCK_MONOTONIC) as the request came in\n"
    "  --account ID:PASSWORD\n"
    "                       one more account (UTF-8, e.g. a Chinese one), with the demo\n"
    "                       account's courses; the password is everything after the first ':'\n"
    "  --fault STAGE:KIND[:TIMES]\n"
    "                       spoil the answers of one stage: the next TIMES of them, or every\n"
    "                       one when TIMES is 0 or left out. Repeatable; the first given that\n"
    "                       matches a request and has answers left applies.\n"
    "                       STAGE: any, start (start page), login (sign-in post), list (course\n"
    "                         list), course (course page), player (player page), postback\n"
    "                       KIND: an HTTP status such as 500, 404, 503, 408 or 429;\n"
    "                         cut (a body shorter than announced), reset (connection reset\n"
    "                         mid-body), drip (one byte a second), endless (a body that never\n"
    "                         ends), chunked (broken chunked encoding), ftp (redirect to\n"
    "                         ftp://127.0.0.1:21/), loop (redirect to itself), cookies (1000\n"
    "                         Set-Cookie headers), huge (the page padded to 200 MiB), nul (the\n"
    "                         whole page with a NUL byte after its first line, before any field;\n"
    "                         clients skip a redirect's body, such as a successful sign-in's)\n"
    "                       Example: --fault any:503:3 answers the next three requests with 503.\n"
    "  --help               show this text\n";

namespace {

struct Name {
    const char* text;
    int value;
};

constexpr Name kStages[] = {
    {"any", static_cast<int>(Stage::Any)},           {"start", static_cast<int>(Stage::StartPage)},
    {"login", static_cast<int>(Stage::LoginPost)},   {"list", static_cast<int>(Stage::CourseList)},
    {"course", static_cast<int>(Stage::CoursePage)}, {"player", static_cast<int>(Stage::PlayerPage)},
    {"postback", static_cast<int>(Stage::Postback)},
};

constexpr Name kKinds[] = {
    {"cut", static_cast<int>(FaultKind::Cut)},
    {"reset", static_cast<int>(FaultKind::Reset)},
    {"drip", static_cast<int>(FaultKind::Drip)},
    {"endless", static_cast<int>(FaultKind::Endless)},
    {"chunked", static_cast<int>(FaultKind::BrokenChunked)},
    {"ftp", static_cast<int>(FaultKind::RedirectToFtp)},
    {"loop", static_cast<int>(FaultKind::RedirectLoop)},
    {"cookies", static_cast<int>(FaultKind::CookieFlood)},
    {"huge", static_cast<int>(FaultKind::Huge)},
    {"nul", static_cast<int>(FaultKind::Nul)},
};

template <size_t N> std::optional<int> Lookup(const Name (&names)[N], const std::string& text) {
    for (const Name& name : names) {
        if (text == name.text)
            return name.value;
    }
    return std::nullopt;
}

std::optional<int> ParseNumber(const std::string& text, long min, long max) {
    if (text.empty() || text[0] == '+' || text[0] == '-' || text[0] == ' ')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::optional<Fault> ParseFault(const std::string& text, std::string& error) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        parts.push_back(text.substr(from, colon - from));
    parts.push_back(text.substr(from));
    if (parts.size() < 2 || parts.size() > 3) {
        error = "--fault '" + text + "': expected STAGE:KIND or STAGE:KIND:TIMES";
        return std::nullopt;
    }

    Fault fault;
    const std::optional<int> stage = Lookup(kStages, parts[0]);
    if (!stage) {
        error = "--fault '" + text + "': unknown stage '" + parts[0] +
                "' (any, start, login, list, course, player, postback)";
        return std::nullopt;
    }
    fault.stage = static_cast<Stage>(*stage);

    if (const std::optional<int> kind = Lookup(kKinds, parts[1])) {
        fault.kind = static_cast<FaultKind>(*kind);
    } else if (const std::optional<int> status = ParseNumber(parts[1], 100, 599)) {
        fault.kind = FaultKind::Status;
        fault.status = *status;
    } else {
        error = "--fault '" + text + "': unknown kind '" + parts[1] +
                "' (an HTTP status from 100 to 599, cut, reset, drip, endless, chunked, ftp, loop, cookies, "
                "huge, nul)";
        return std::nullopt;
    }

    if (parts.size() == 3) {
        const std::optional<int> times = ParseNumber(parts[2], 0, 1000000000);
        if (!times) {
            error = "--fault '" + text + "': TIMES must be a number of answers, 0 for every one";
            return std::nullopt;
        }
        fault.times = *times;
    }
    return fault;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            return line;
        }
        if (arg == "--frozen-progress") {
            line.frozenProgress = true;
            continue;
        }
        if (arg == "--log-requests") {
            line.logRequests = true;
            continue;
        }
        if (arg != "--port" && arg != "--expire-after" && arg != "--fault" && arg != "--account" &&
            arg != "--percent-per-pass") {
            error = "unknown argument '" + arg + "'";
            return std::nullopt;
        }
        if (i + 1 == args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (arg == "--fault") {
            std::optional<Fault> fault = ParseFault(value, error);
            if (!fault)
                return std::nullopt;
            line.faults.push_back(std::move(*fault));
            continue;
        }
        if (arg == "--account") {
            const size_t colon = value.find(':');
            if (colon == 0 || colon == std::string::npos || colon + 1 == value.size()) {
                error = "--account '" + value + "': expected ID:PASSWORD";
                return std::nullopt;
            }
            line.accounts.emplace_back(value.substr(0, colon), value.substr(colon + 1));
            continue;
        }
        if (arg == "--percent-per-pass") {
            const std::optional<int> percent = ParseNumber(value, 1, 100);
            if (!percent) {
                error = arg + " '" + value + "': expected a number from 1 to 100";
                return std::nullopt;
            }
            line.percentPerPass = *percent;
            continue;
        }
        const bool port = arg == "--port";
        const std::optional<int> number = ParseNumber(value, 0, port ? 65535 : 1000000000);
        if (!number) {
            error = arg + " '" + value + "': expected a number from 0 to " + (port ? "65535" : "1000000000");
            return std::nullopt;
        }
        (port ? line.port : line.expireAfter) = *number;
    }
    return line;
}

} // namespace sitesim
