// The parts of the command-line program's --help that name this system's places and events.
#pragma once

struct SystemHelp {
    const char* passwordStore; // where --remember keeps passwords
    const char* runLogs;       // the folder of the run logs
    const char* stops;         // the stop statuses and what causes each
    const char* scheduler;     // what keeps the daily runs
};

const SystemHelp& ThisSystemHelp();
