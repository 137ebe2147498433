#include "update/UpdateRoadCore.h"

#include <cstdio>
#include <optional>

#include "update/ProgramMachine.h"
#include "update/SelfReplace.h"

const char UPDATE_FAILED_TEXT[] = "更新失败，请重试。如果反复出现此信息，请手动下载新版软件";

namespace {

constexpr unsigned SWAP_PAUSE_MS = 100;

void Log(const char* what, const std::string& path) {
    std::fprintf(stderr, "orlapen: update: %s: %s\n", what, path.c_str());
}

// Puts the previous program back under P after the new one was renamed there. An exchange keeps
// a file under P throughout; where the file system cannot exchange, P is briefly absent between
// two plain renames.
void UndoSwap(const UpdatePaths& paths, const CUpdateRoadEnv& env) {
    if (env.renameExchange(paths.strProgram, paths.strOld)) {
        if (!env.renameNoReplace(paths.strOld, paths.strNew))
            Log("cannot move the new program aside", paths.strOld);
        return;
    }
    if (!env.renameNoReplace(paths.strProgram, paths.strNew)) {
        Log("cannot move the new program aside; it stays", paths.strProgram);
        return;
    }
    if (!env.renameNoReplace(paths.strOld, paths.strProgram)) {
        Log("cannot restore the previous program; keeping the new one", paths.strOld);
        if (!env.renameNoReplace(paths.strNew, paths.strProgram))
            Log("cannot put any program back", paths.strProgram);
    }
}

// Verdicts about what the vendor served, as opposed to this machine failing to read it: the same
// release would be refused again.
bool IsRefusalOfTheRelease(SignatureVerdict verdict) {
    switch (verdict) {
    case SignatureVerdict::tooLarge:
    case SignatureVerdict::tooShort:
    case SignatureVerdict::badMagic:
    case SignatureVerdict::lengthMismatch:
    case SignatureVerdict::unknownKey:
    case SignatureVerdict::tagNotNewer:
    case SignatureVerdict::badSignature:
        return true;
    default:
        return false;
    }
}

void RecordRefusal(const CUpdateRoadEnv& env) {
    if (!env.strOfferedTag.empty() && env.recordRefusal)
        env.recordRefusal(env.strOfferedTag);
}

// After the signature: what a file claims about itself is worth reading only once the vendor is
// known to have published it, and the pane line then tells of the vendor's mistake, not of some
// stranger's bytes. False when the file is no program for this processor (or cannot be read).
bool FitsThisProcessor(const std::string& path, const CUpdateRoadEnv& env) {
    if (env.nOwnMachine == 0)
        return true;
    const platform::FileContents file = platform::ReadWholeFile(path, env.nMaxFileBytes);
    if (file.status != platform::FileRead::ok) {
        Log("cannot read the download again", path);
        return false;
    }
    const MachineFit fit = CheckMachineFit(file.bytes, env.nOwnMachine);
    if (fit == MachineFit::fits)
        return true;
    std::fprintf(stderr, "orlapen: update file refused (%s): %s\n", MachineFitText(fit), path.c_str());
    RecordRefusal(env);
    if (env.showNote) {
        try {
            env.showNote(MachineRefusalLine(file.bytes, env.nOwnMachine));
        } catch (...) {
            Log("cannot show why the download was refused", path);
        }
    }
    return false;
}

// Step 5 of the road; false after any failure, with P in place and P.tmp deleted.
bool SwapInNewProgram(const UpdatePaths& paths, const CUpdateRoadEnv& env) {
    const SignatureCheck check = VerifyUpdateFile(paths.strNew, env.trustedKeys, env.nMaxFileBytes);
    if (!check.Valid()) {
        if (IsRefusalOfTheRelease(check.verdict))
            RecordRefusal(env);
        return false;
    }
    if (!FitsThisProcessor(paths.strNew, env))
        return false;

    // A download arrives as 0644 and would not run: it takes the previous program's permissions.
    if (!platform::CopyPermissions(paths.strProgram, paths.strNew)) {
        Log("cannot give the new program the old one's permissions", paths.strNew);
        return false;
    }

    env.sleep(SWAP_PAUSE_MS);
    if (!env.renameNoReplace(paths.strProgram, paths.strOld)) {
        Log("cannot move the program aside", paths.strProgram);
        return false;
    }
    env.sleep(SWAP_PAUSE_MS);
    if (!env.renameNoReplace(paths.strNew, paths.strProgram)) {
        Log("cannot move the new program into place", paths.strNew);
        if (!env.renameNoReplace(paths.strOld, paths.strProgram))
            Log("cannot restore the previous program", paths.strOld);
        return false;
    }
    env.sleep(SWAP_PAUSE_MS);
    if (!env.startProgram(paths.strProgram, paths.strOld)) {
        Log("cannot start the new program; swapping it back out", paths.strProgram);
        UndoSwap(paths, env);
        return false;
    }
    return true;
}

UpdateRoadOutcome Fail(const std::string& programPath, const CUpdateRoadEnv& env) {
    try {
        env.showMessage(UPDATE_FAILED_TEXT, ProgramTitle(programPath));
    } catch (...) {
        Log("cannot show the failure box", programPath);
    }
    return UpdateRoadOutcome::failed;
}

} // namespace

UpdateRoadOutcome RunUpdateRoadWith(const std::string& programPath, const CUpdateRoadEnv& env) {
    std::optional<UpdatePaths> paths;
    try {
        paths = MakeUpdatePaths(programPath);
        if (!paths) {
            Log("program path empty or too long", programPath);
            return Fail(programPath, env);
        }
        platform::RemoveFile(paths->strNew);
        platform::RemoveFile(paths->strOld);

        if (!env.runDialog(paths->strNew, env.strBaseUrl)) {
            platform::RemoveFile(paths->strNew);
            return UpdateRoadOutcome::cancelled;
        }
        if (!platform::FileExists(paths->strNew)) {
            if (!env.openBrowser(env.strBaseUrl))
                Log("cannot open the vendor's home page", env.strBaseUrl);
            return UpdateRoadOutcome::homePage;
        }
        if (SwapInNewProgram(*paths, env))
            return UpdateRoadOutcome::swapped;
    } catch (...) {
        Log("unexpected error", programPath);
    }
    // Only while P is in place: after a failed undo, P.tmp may be the one program file left.
    if (paths && platform::FileExists(paths->strProgram))
        platform::RemoveFile(paths->strNew);
    return Fail(programPath, env);
}
