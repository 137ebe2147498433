// Runs the command-line program in-process, as its main() would, with standard input replaced by
// a pipe and its output caught in files.
#pragma once

#include <string>
#include <vector>

#include "cli/CliMain.h"

namespace testsupport {

struct CliResult {
    int status = -1;
    std::string out; // UTF-8, as the terminal would get it
    std::string err;
};

// Standard input replaced by a pipe holding `text`, for the lifetime of the object.
class CFakeStdin {
public:
    explicit CFakeStdin(const std::string& text);
    ~CFakeStdin();
    CFakeStdin(const CFakeStdin&) = delete;
    CFakeStdin& operator=(const CFakeStdin&) = delete;

private:
    int m_saved = -1;
};

// A run against a simulated site at `siteUrl`, with 1 ms between requests instead of the task's
// own pause.
CliEnvironment SiteEnvironment(const std::string& siteUrl);

// `args` without the program name; `env`'s out and err are replaced by the runner's files, and an
// empty run log or run lock directory by a scratch one of the test program's.
CliResult RunCli(std::vector<std::string> args, const std::string& input, CliEnvironment env);
// The same with standard input left as the caller set it.
CliResult RunCliOnCurrentStdin(std::vector<std::string> args, CliEnvironment env);

} // namespace testsupport
