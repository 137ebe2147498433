// The version "Apps & features" names for the copy the setup installed follows the program that
// runs there: a program started after an update (or after any start that found the entry behind)
// writes its own release tag into the entry, when the entry is this copy's (platform/UninstallEntry.h).
// A copy in a folder of its own, and every Linux copy, changes nothing. Any thread.
#pragma once

#include <string>

#include "platform/UninstallEntry.h"

// The setup's entry name (ui/windows/orlapen-setup.nsi, APP).
inline constexpr char UNINSTALL_ENTRY_NAME[] = "Orlapen";

platform::UninstallEntryUpdate RecordInstalledVersion(const std::string& programPath);
