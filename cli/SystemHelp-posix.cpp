#include "cli/SystemHelp.h"

const SystemHelp& ThisSystemHelp() {
    static const SystemHelp help{
        "the desktop's keyring",
        "$XDG_STATE_HOME/orlapen/logs (default ~/.local/state/orlapen/logs)",
        "130/143/129 stopped by SIGINT/SIGTERM/SIGHUP",
        "a systemd user timer per account (orlapen-study@ACCOUNT.timer)",
    };
    return help;
}
