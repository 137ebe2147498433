#include "update/SelfReplace.h"

#include "platform/Files.h"
#include "platform/Process.h"

std::optional<UpdatePaths> MakeUpdatePaths(const std::string& programPath) {
    if (programPath.empty() || programPath.size() + 4 > MAX_UPDATE_PATH_BYTES)
        return std::nullopt;
    return UpdatePaths{programPath, programPath + ".tmp", programPath + ".old"};
}

std::string ProgramTitle(const std::string& programPath) {
    std::string name = programPath.substr(programPath.find_last_of(platform::PATH_SEPARATORS) + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? std::string("Orlapen") : name;
}

std::string ProgramPath() {
    return platform::ExecutablePath();
}

void DeleteHandedOverFile(const std::string& programPath, const std::string& firstArgument) {
    // Exact bytes: Linux names are case-sensitive, so a looser match could name another file.
    if (!programPath.empty() && firstArgument == programPath + ".old")
        platform::RemoveFile(firstArgument);
}
