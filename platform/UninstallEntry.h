// The current user's entry under "Apps & features" (Programs and Features on Windows 7) that the
// setup program writes: HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\NAME, with the
// folder it installed into (InstallLocation) and the version it installed (DisplayVersion). A copy
// that updates itself keeps that version true. Linux has no such entry (its package manager knows
// the version). Any thread.
#pragma once

#include <string>

namespace platform {

enum class UninstallEntryUpdate {
    noEntry,    // no entry of that name (a copy not installed by the setup; always on Linux)
    otherCopy,  // the entry is of a copy installed in another folder: left alone
    unchanged,  // it already names the version
    updated,
    failed,     // the entry could not be read or written
};

// Sets the entry NAME's DisplayVersion to `version` when its InstallLocation is `directory` (UTF-8,
// compared as the system compares names, a trailing separator aside).
UninstallEntryUpdate SetUninstallDisplayVersion(const std::string& name, const std::string& directory,
                                                const std::string& version);

} // namespace platform
