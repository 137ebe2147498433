/*
 * Stores this build's release tag for the program's folder, passed without its trailing separator;
 * a path with no separator gives noEntry.
 */
#include "update/InstalledVersion.h"

#include "engine/Release.h"
#include "platform/Files.h"

platform::UninstallEntryUpdate RecordInstalledVersion(const std::string& programPath) {
    const std::size_t slash = programPath.find_last_of(platform::PATH_SEPARATORS);
    if (slash == std::string::npos)
        return platform::UninstallEntryUpdate::noEntry;
    return platform::SetUninstallDisplayVersion(UNINSTALL_ENTRY_NAME, programPath.substr(0, slash), RELEASE_TAG);
}
