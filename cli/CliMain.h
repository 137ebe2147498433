// The command-line program as a function, so that tests can run it in-process.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

enum CliExitCode { kCliDone = 0, kCliSignInFailed = 1, kCliUsage = 2, kCliInterrupted = 130 };

struct CliEnvironment {
    std::FILE* out = stdout; // log lines, --help, --version
    std::FILE* err = stderr; // prompts and usage errors
    // Test seams; the program itself always leaves them alone.
    std::string siteUrl;                       // empty: the built-in training site
    std::chrono::milliseconds requestPause{0}; // zero: the task's own pause
};

// Reads the password from standard input (see PasswordPrompt.h). SIGINT and SIGTERM stop the run
// and give kCliInterrupted. curl_global_init must have run.
int CliMain(int argc, char** argv, const CliEnvironment& env);
