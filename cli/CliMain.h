// The command-line program as a function, so that tests can run it in-process.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// 0 every listed course reached 100 % (an empty list counts); 1 the sign-in failed, or with
// --no-prompt there was no stored password to sign in with; 2 usage (a bad time, an account
// without a daily run for --unschedule); 3 signed in, but a course did not finish (or the list
// could not be read); 4 --forget could not reach the keyring, or a schedule command the system's
// scheduler (nothing was studied; a run itself never ends with 4: without a keyring it asks for
// passwords and cannot remember them); 5 the account was studying in another process already, so
// this run did not start; 128 + the signal number when a signal stopped it (130 SIGINT, 143
// SIGTERM, 129 SIGHUP).
enum CliExitCode {
    kCliDone = 0,
    kCliSignInFailed = 1,
    kCliUsage = 2,
    kCliUnfinished = 3,
    kCliSystemUnavailable = 4,
    kCliAlreadyStudying = 5,
    kCliHangUp = 129,
    kCliInterrupted = 130,
    kCliTerminated = 143,
};

struct CliEnvironment {
    std::FILE* out = stdout; // log lines, --help, --version
    std::FILE* err = stderr; // prompts and usage errors
    // Test seams; the program itself always leaves them alone.
    std::string siteUrl;                       // empty: the built-in training site
    std::chrono::milliseconds requestPause{0}; // zero: the task's own pause
    std::chrono::milliseconds retryWait{0};    // zero: the task's own waits before a retry
    long requestTimeoutSeconds = 0;            // zero: the client's own limit
    std::string runLogDir;                     // empty: StateDir()/logs
    std::string runLockDir;                    // empty: StateDir()/runs (platform/RunLock.h)
    std::string stateDir;                      // empty: StateDir(), where refused passwords are marked
    std::string unattendedProgram;             // empty: the one beside this program
};

// --unattended (what a scheduled run uses) is --no-prompt that also tells the desktop: at its end,
// and when an account has no stored password, a desktop notification says what came of it, and
// the run log has every line. Any run of an account that is studying in another process (or the
// window) already does not start: a line says so and the status is 5.
//
// Studies each account given, one after another, each with a task (client, cookie file) of its
// own; finds every stored password and reads every other one first (see PasswordPrompt.h and
// platform/Keyring.h; the keyring's items are kept per site, the address the runs go to). SIGINT, SIGTERM and SIGHUP stop the
// current run the way Ctrl-C does and skip the rest: the worker is joined and the task (with its
// cookie file) destroyed before it returns 128 + the signal number. curl_global_init must have
// run.
int CliMain(int argc, char** argv, const CliEnvironment& env);
