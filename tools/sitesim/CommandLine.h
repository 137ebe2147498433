// The command line of orlapen-sitesim, parsed apart from the program so that tests can check it.
#pragma once

#include "tools/sitesim/SiteSim.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sitesim {

struct CommandLine {
    bool help = false;
    int port = 0;
    int expireAfter = 0; // 0: the sign-in never ends by itself
    bool frozenProgress = false;
    int percentPerPass = 0; // 0: the demo's
    bool logRequests = false; // print every request served, with when it came, as the site stops
    std::vector<Fault> faults; // in the order given
    // Further accounts (--account ID:PASSWORD), each with the demo account's courses.
    std::vector<std::pair<std::string, std::string>> accounts;
};

extern const char* const kUsage;

// The arguments after the program's name; nullopt with `error` set on a usage error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// One --fault value, "STAGE:KIND[:TIMES]"; nullopt with `error` set when it is not one.
std::optional<Fault> ParseFault(const std::string& text, std::string& error);

} // namespace sitesim
