/*
 * Answers noEntry whatever the arguments, so callers need no platform check.
 */
#include "platform/UninstallEntry.h"

namespace platform {

UninstallEntryUpdate SetUninstallDisplayVersion(const std::string&, const std::string&, const std::string&) {
    return UninstallEntryUpdate::noEntry;
}

} // namespace platform
