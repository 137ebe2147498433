#include "cli/SystemHelp.h"

const SystemHelp& ThisSystemHelp() {
    static const SystemHelp help{
        "the Credential Manager",
        "%LOCALAPPDATA%\\Orlapen\\logs",
        "130 stopped by Ctrl-C or Ctrl-Break, 129 by closing the console window,\n"
        "143 by logging off or shutting down",
        "the Task Scheduler (one task per account)",
    };
    return help;
}
