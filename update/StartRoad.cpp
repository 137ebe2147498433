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

namespace {

StartRoad NormalRoadBecause(std::string note) {
    std::fprintf(stderr, "orlapen: %s\n", note.c_str());
    return {false, {}, std::move(note)};
}

} // namespace

StartRoad ChooseStartRoad(const std::string& programPath, const CStartRoadEnv& env) {
    if (!env.bSelfUpdate)
        return {};
    if (env.trustedKeys.empty())
        return NormalRoadBecause("updates are off in this build (it trusts no vendor key)");
    if (!CanReplaceProgram(programPath))
        return NormalRoadBecause("updates are off for this copy: this user cannot replace " + programPath);
    const std::optional<std::string> tag = env.fetchNewerRelease(env.strBaseUrl);
    if (!tag)
        return {};
    if (IsRefusedRelease(env.strStatePath, *tag))
        return NormalRoadBecause("release " + *tag + " was refused before and is not tried again (" +
                                 env.strStatePath + ")");
    return {true, *tag, {}};
}
