// The desktop program's unattended mode, `orlapen --unattended ACCOUNT`: what a daily run starts.
// It studies the account with its stored password and asks nobody anything: no dialog, no update
// check (an update is offered at the next start of the window). While it studies, its icon sits in
// the notification area, with where the run is as its tooltip; when the run ends, a notification
// says what came of it, and every line is in the run log as a window's run would have them.
// After a run that studied everything the icon goes a few seconds later. On Windows, after a
// failure (any status but 0, a stop excepted) it stays, the reason as its tooltip, until the user
// has seen it: a click on it starts the main window beside this program, the main window opens
// (StateDir()/window-opened newer than the end), or the account's next daily run starts
// (NewestDailyRun); the process ends then, with the run's status. The run's lock and record are
// done with before the icon waits, so that the account's next run is not kept from studying.
//
// No stored password (or one the site refused before): a run log line and a notification say so,
// status 1, and the icon stays as after a failure. The account studying in
// another process already (platform/RunLock.h): a run log line, status 5. A stop request from the
// system (log-off, shutdown, a signal) stops the run as a closed window does; its status is then
// 128 + the stop's signal number.
//
// UI thread; the run's worker is the only other thread, and the study task is all it shares.
#pragma once

#include <string>

// The exit status: the command-line program's for the same outcome (cli/CliMain.h).
int RunUnattended(const std::string& account, const std::string& siteUrl);
