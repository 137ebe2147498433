/*
 * Decides whether a start should go on to install an update, and words the reason when it should
 * not. ChooseStartRoad runs its checks from local to remote, so the vendor is asked only once the
 * build, the keys and the program's directory all permit an update. The StartRoad it returns is
 * what StartNoteText later turns into a line for the window.
 */
#include "update/StartRoad.h"

#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Files.h"

#ifndef ORLAPEN_SELF_UPDATE
#error "ORLAPEN_SELF_UPDATE must be set by the build"
#endif

const bool SELF_UPDATE_BUILD = ORLAPEN_SELF_UPDATE;

bool CanReplaceProgram(const std::string& programPath) {
    return platform::MayRenameInItsDirectory(programPath);
}

namespace {

StartRoad NormalRoadBecause(StartNote note, std::string tag, std::string line) {
    std::fprintf(stderr, "orlapen: %s\n", line.c_str());
    return {false, std::move(tag), note, std::move(line)};
}

// The window's texts are code page 936 like every literal of the program; the paths beside them
// are the system's UTF-8.
std::string Utf8(const char* cp936) {
    return platform::Cp936ToUtf8(cp936);
}

} // namespace

StartRoad ChooseStartRoad(const std::string& programPath, const CStartRoadEnv& env,
                          const std::atomic<bool>* pAbandon) {
    if (!env.bSelfUpdate)
        return {};
    if (env.trustedKeys.empty())
        return NormalRoadBecause(StartNote::noVendorKey, {}, "updates are off in this build (it trusts no vendor key)");
    if (!CanReplaceProgram(programPath))
        return NormalRoadBecause(StartNote::cannotReplace, {},
                                 "updates are off for this copy: this user cannot replace " + programPath);
    // The fetch function takes its flag by reference, so a null pAbandon needs a real object to
    // stand in for it; this one stays false.
    static const std::atomic<bool> never{false};
    const std::optional<std::string> tag = env.fetchNewerRelease(env.strBaseUrl, pAbandon ? *pAbandon : never);
    if (!tag)
        return {};
    // The tag travels with the refusal although bUpdate is false, because StartNoteText names it
    // in the window's line.
    if (IsRefusedRelease(env.strStatePath, *tag))
        return NormalRoadBecause(StartNote::refusedBefore, *tag,
                                 "release " + *tag + " was refused before and is not tried again (" +
                                     env.strStatePath + ")");
    return {true, *tag, StartNote::none, {}};
}

std::string StartNoteText(const StartRoad& road, const std::string& programPath, const std::string& statePath) {
    switch (road.note) {
    case StartNote::none:
        break;
    case StartNote::noVendorKey:
        return Utf8("本版本未启用自动更新（没有可信任的发布密钥）");
    case StartNote::cannotReplace:
        return Utf8("本程序无法自动更新：当前用户不能替换 ") + programPath;
    case StartNote::refusedBefore:
        return Utf8("新版本 ") + road.strTag + Utf8(" 曾未通过校验，不再尝试（记录在 ") + statePath + Utf8("）");
    }
    return {};
}
