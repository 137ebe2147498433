#include "update/StartRoad.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORLAPEN_SELF_UPDATE
#error "ORLAPEN_SELF_UPDATE must be set by the build"
#endif

const bool SELF_UPDATE_BUILD = ORLAPEN_SELF_UPDATE;

bool CanReplaceProgram(const std::string& programPath) {
    const std::size_t slash = programPath.find_last_of('/');
    if (programPath.empty() || slash == std::string::npos)
        return false;
    const std::string dir = slash == 0 ? "/" : programPath.substr(0, slash);
    struct stat dirStat {};
    struct stat fileStat {};
    if (stat(dir.c_str(), &dirStat) != 0 || lstat(programPath.c_str(), &fileStat) != 0)
        return false;
    // A rename needs write and search permission on the directory (access() also answers no on a
    // read-only file system, for root too).
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return false;
    // In a sticky directory (like /tmp) only the owner of the file or of the directory may rename.
    const uid_t uid = geteuid();
    if ((dirStat.st_mode & S_ISVTX) != 0 && uid != 0 && uid != fileStat.st_uid && uid != dirStat.st_uid)
        return false;
    return true;
}

StartRoad ChooseStartRoad(const std::string& programPath, const CStartRoadEnv& env) {
    if (!env.bSelfUpdate)
        return {};
    if (env.trustedKeys.empty()) {
        std::fprintf(stderr, "orlapen: updates are off in this build (it trusts no vendor key)\n");
        return {};
    }
    if (!CanReplaceProgram(programPath)) {
        std::fprintf(stderr, "orlapen: updates are off for this copy: this user cannot replace %s\n",
                     programPath.c_str());
        return {};
    }
    const std::optional<std::string> tag = env.fetchNewerRelease(env.strBaseUrl);
    if (!tag)
        return {};
    if (IsRefusedRelease(env.strStatePath, *tag)) {
        std::fprintf(stderr, "orlapen: release %s was refused before and is not tried again (%s)\n",
                     tag->c_str(), env.strStatePath.c_str());
        return {};
    }
    return {true, *tag};
}
