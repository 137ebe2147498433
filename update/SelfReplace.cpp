#include "update/SelfReplace.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Sleep.h"
#include "update/VendorPaths.h"

std::optional<UpdatePaths> MakeUpdatePaths(const std::string& programPath, const std::string& partnerPath) {
    if (programPath.empty() || programPath.size() + 4 > MAX_UPDATE_PATH_BYTES ||
        partnerPath.size() + 4 > MAX_UPDATE_PATH_BYTES)
        return std::nullopt;
    UpdatePaths paths{programPath, programPath + ".tmp", programPath + ".old", "", "", ""};
    if (!partnerPath.empty()) {
        paths.strPartner = partnerPath;
        paths.strPartnerNew = partnerPath + ".tmp";
        paths.strPartnerOld = partnerPath + ".old";
    }
    return paths;
}

std::string PartnerProgramBeside(const std::string& programPath) {
    const char* name = PartnerProgramName();
    const std::size_t slash = programPath.find_last_of(platform::PATH_SEPARATORS);
    if (name == nullptr || slash == std::string::npos)
        return "";
    return programPath.substr(0, slash + 1) + name;
}

std::string FindPartnerProgram(const std::string& programPath) {
    std::string partner = PartnerProgramBeside(programPath);
    return !partner.empty() && platform::FileExists(partner) ? partner : "";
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

bool DeleteHandedOverFile(const std::string& programPath, const std::string& firstArgument) {
    // As the system compares names: exact bytes on Linux, whose names are case-sensitive (a
    // looser match could name another file); any letter case on Windows.
    if (programPath.empty() || !platform::SamePath(firstArgument, programPath + ".old"))
        return false;
    // Windows keeps a program's file while its process is still ending, and the previous program
    // starts this one just before it ends.
    for (unsigned waited = 0;; waited += HANDED_OVER_RETRY_MS) {
        if (platform::RemoveFile(firstArgument) || !platform::FileExists(firstArgument))
            return true;
        if (waited >= HANDED_OVER_PATIENCE_MS)
            return false;
        platform::SleepMs(HANDED_OVER_RETRY_MS);
    }
}
