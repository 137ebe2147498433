#include "update/UpdateRoadCore.h"

#include <cstdio>
#include <optional>

#include "update/ProgramMachine.h"

const char UPDATE_FAILED_TEXT[] = "更新失败，请重试。如果反复出现此信息，请手动下载新版软件";

namespace {

constexpr unsigned SWAP_PAUSE_MS = 100;

void Log(const char* what, const std::string& path) {
    std::fprintf(stderr, "orlapen: update: %s: %s\n", what, path.c_str());
}

// Puts the previous file back under `live` after the new one was renamed there (`fresh` takes the
// new one back). An exchange keeps a file under `live` throughout; where the file system cannot
// exchange, it is briefly absent between two plain renames.
void UndoSwap(const std::string& live, const std::string& fresh, const std::string& old, const CUpdateRoadEnv& env) {
    if (env.renameExchange(live, old)) {
        if (!env.renameNoReplace(old, fresh))
            Log("cannot move the new program aside", old);
        return;
    }
    if (!env.renameNoReplace(live, fresh)) {
        Log("cannot move the new program aside; it stays", live);
        return;
    }
    if (!env.renameNoReplace(old, live)) {
        Log("cannot restore the previous program; keeping the new one", old);
        if (!env.renameNoReplace(fresh, live))
            Log("cannot put any program back", live);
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

// The checks of one downloaded file; false when it is refused (its tag then recorded when the
// refusal is the release's fault). `tag` receives the signed tag.
bool CheckDownload(const std::string& path, const CUpdateRoadEnv& env, std::string& tag) {
    const SignatureCheck check = VerifyUpdateFile(path, env.trustedKeys, env.nMaxFileBytes);
    if (!check.Valid()) {
        if (IsRefusalOfTheRelease(check.verdict))
            RecordRefusal(env);
        return false;
    }
    tag = check.strTag;
    return FitsThisProcessor(path, env);
}

// The checks of the whole release before anything is replaced: a release is taken whole or not
// at all, so its second program must be signed for the same release as the first.
bool CheckRelease(const UpdatePaths& paths, const CUpdateRoadEnv& env) {
    std::string tag;
    if (!CheckDownload(paths.strNew, env, tag))
        return false;
    if (!paths.HasPartner())
        return true;
    std::string partnerTag;
    if (!CheckDownload(paths.strPartnerNew, env, partnerTag))
        return false;
    if (partnerTag != tag) {
        std::fprintf(stderr, "orlapen: update file refused (signed for %s, the release is %s): %s\n",
                     partnerTag.c_str(), tag.c_str(), paths.strPartnerNew.c_str());
        RecordRefusal(env);
        return false;
    }
    return true;
}

// Step 5 of the road; false after any failure, with P (and C) in place and the downloads deleted.
bool SwapInNewProgram(const UpdatePaths& paths, const CUpdateRoadEnv& env) {
    if (!CheckRelease(paths, env))
        return false;

    // A download arrives as 0644 and would not run: it takes the previous program's permissions.
    if (!platform::CopyPermissions(paths.strProgram, paths.strNew) ||
        (paths.HasPartner() && !platform::CopyPermissions(paths.strPartner, paths.strPartnerNew))) {
        Log("cannot give the new programs the old ones' permissions", paths.strNew);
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
    if (paths.HasPartner()) {
        BetweenProgramSwaps();
        if (!env.renameNoReplace(paths.strPartner, paths.strPartnerOld)) {
            Log("cannot move the command-line program aside", paths.strPartner);
            UndoSwap(paths.strProgram, paths.strNew, paths.strOld, env);
            return false;
        }
        if (!env.renameNoReplace(paths.strPartnerNew, paths.strPartner)) {
            Log("cannot move the new command-line program into place", paths.strPartnerNew);
            if (!env.renameNoReplace(paths.strPartnerOld, paths.strPartner))
                Log("cannot restore the previous command-line program", paths.strPartnerOld);
            UndoSwap(paths.strProgram, paths.strNew, paths.strOld, env);
            return false;
        }
    }
    env.sleep(SWAP_PAUSE_MS);
    if (!env.startProgram(paths.strProgram, paths.strOld)) {
        Log("cannot start the new program; swapping it back out", paths.strProgram);
        if (paths.HasPartner())
            UndoSwap(paths.strPartner, paths.strPartnerNew, paths.strPartnerOld, env);
        UndoSwap(paths.strProgram, paths.strNew, paths.strOld, env);
        return false;
    }
    return true;
}

void RemoveDownloads(const UpdatePaths& paths) {
    platform::RemoveFile(paths.strNew);
    if (paths.HasPartner())
        platform::RemoveFile(paths.strPartnerNew);
}

std::vector<ReleaseFile> ReleaseFiles(const UpdatePaths& paths, const CUpdateRoadEnv& env) {
    std::vector<ReleaseFile> files{{env.strProgramUrlPath, paths.strNew}};
    if (paths.HasPartner())
        files.push_back({env.strPartnerUrlPath, paths.strPartnerNew});
    return files;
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
        // A release that names no command-line program updates the program alone.
        const std::string partner = env.strPartnerUrlPath.empty() ? "" : env.findPartner(programPath);
        paths = MakeUpdatePaths(programPath, partner);
        if (!paths) {
            Log("program path empty or too long", programPath);
            return Fail(programPath, env);
        }
        RemoveDownloads(*paths);
        platform::RemoveFile(paths->strOld);
        if (paths->HasPartner())
            platform::RemoveFile(paths->strPartnerOld);

        if (!env.runDialog(ReleaseFiles(*paths, env), env.strBaseUrl)) {
            RemoveDownloads(*paths);
            return UpdateRoadOutcome::cancelled;
        }
        if (!platform::FileExists(paths->strNew)) {
            RemoveDownloads(*paths);
            if (!env.openBrowser(env.strBaseUrl))
                Log("cannot open the vendor's home page", env.strBaseUrl);
            return UpdateRoadOutcome::homePage;
        }
        if (SwapInNewProgram(*paths, env))
            return UpdateRoadOutcome::swapped;
    } catch (...) {
        Log("unexpected error", programPath);
    }
    // Only while each is in place: after a failed undo, a download may be the one file left.
    if (paths && platform::FileExists(paths->strProgram))
        platform::RemoveFile(paths->strNew);
    if (paths && paths->HasPartner() && platform::FileExists(paths->strPartner))
        platform::RemoveFile(paths->strPartnerNew);
    return Fail(programPath, env);
}
