#include "update/StartRoad.h"

#include <cstdio>

#include "platform/Files.h"

#ifndef ORLAPEN_SELF_UPDATE
#error "ORLAPEN_SELF_UPDATE must be set by the build"
#endif

const bool SELF_UPDATE_BUILD = ORLAPEN_SELF_UPDATE;

bool CanReplaceProgram(const std::string& programPath) {
    return platform::MayRenameInItsDirectory(programPath);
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
