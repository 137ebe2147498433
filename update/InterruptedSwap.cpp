/*
 * Brings the command-line program's files back to a whole state after an interrupted swap.
 * FinishInterruptedSwap first tries to move a proven C.tmp into place through FinishPartner, then
 * discards a C.tmp it could not use, then restores C from C.old, and deletes the old files last.
 * That order matters, since C.old may be the only command-line program left until C exists again.
 */
#include "update/InterruptedSwap.h"

#include <cstdio>

#include "engine/Release.h"
#include "platform/Files.h"
#include "update/ProgramMachine.h"
#include "update/UpdateSignature.h"

namespace {

// C.tmp is this release's command-line program: signed by the vendor for this very tag, a program
// for this processor.
bool BelongsToThisRelease(const std::string& path, const std::vector<PublicKey>& trustedKeys,
                          std::uint16_t nOwnMachine) {
    // The tag must match as well as the signature: a validly signed file of another release would
    // leave the two programs at different versions.
    const SignatureCheck check = VerifySignedFile(path, trustedKeys);
    if (!check.Valid() || check.strTag != RELEASE_TAG)
        return false;
    if (nOwnMachine == 0)
        return true;
    // Reads the file again, as the signature check hands back no bytes; a failed read counts as
    // not belonging.
    const platform::FileContents file = platform::ReadWholeFile(path, UPDATE_FILE_MAX_BYTES);
    return file.status == platform::FileRead::ok && CheckMachineFit(file.bytes, nOwnMachine) == MachineFit::fits;
}

SwapRepair FinishPartner(const UpdatePaths& paths) {
    // RenameNoReplace does not overwrite, so a stale C.old has to go before C can take its name.
    // If C cannot be moved, nothing has changed yet and C stays.
    if (platform::FileExists(paths.strPartner)) {
        platform::RemoveFile(paths.strPartnerOld);
        if (!platform::RenameNoReplace(paths.strPartner, paths.strPartnerOld))
            return SwapRepair::none;
    }
    // Only after C.tmp has become C are the previous files expendable; whether their deletion
    // succeeds does not alter the result.
    if (platform::RenameNoReplace(paths.strPartnerNew, paths.strPartner)) {
        platform::RemoveFile(paths.strPartnerOld);
        platform::RemoveFile(paths.strOld);
        return SwapRepair::finished;
    }
    // Whatever happens, a command-line program stays in place.
    if (!platform::FileExists(paths.strPartner))
        platform::RenameNoReplace(paths.strPartnerOld, paths.strPartner);
    return SwapRepair::none;
}

} // namespace

SwapRepair FinishInterruptedSwap(const UpdatePaths& paths, const std::vector<PublicKey>& trustedKeys,
                                 std::uint16_t nOwnMachine) {
    if (!paths.HasPartner())
        return SwapRepair::none;
    SwapRepair repair = SwapRepair::none;
    if (platform::FileExists(paths.strPartnerNew)) {
        if (BelongsToThisRelease(paths.strPartnerNew, trustedKeys, nOwnMachine)) {
            repair = FinishPartner(paths);
            if (repair == SwapRepair::finished)
                return repair;
        }
        if (platform::RemoveFile(paths.strPartnerNew))
            repair = SwapRepair::cleaned;
    }
    // Also reached when FinishPartner failed to put C back, which gives that rename a second try.
    // Undone replaces an earlier cleaned, being the more important news.
    if (!platform::FileExists(paths.strPartner) && platform::FileExists(paths.strPartnerOld) &&
        platform::RenameNoReplace(paths.strPartnerOld, paths.strPartner))
        repair = SwapRepair::undone;
    // While C is missing neither old file is deleted, so a later start can still restore from
    // C.old.
    if (platform::FileExists(paths.strPartner)) {
        // Either may still be held by a process that is ending (the previous program that started
        // this one deletes its own; DeleteHandedOverFile waits for it): then a later start does it.
        const bool partnerOld = platform::RemoveFile(paths.strPartnerOld);
        const bool programOld = platform::RemoveFile(paths.strOld);
        // Cleaned is reported only when nothing else was, so that it never hides undone.
        if ((partnerOld || programOld) && repair == SwapRepair::none)
            repair = SwapRepair::cleaned;
    }
    return repair;
}

const char* SwapRepairText(SwapRepair repair) {
    switch (repair) {
    case SwapRepair::none:
        return "nothing to do";
    case SwapRepair::finished:
        return "finished the interrupted update of the command-line program";
    case SwapRepair::undone:
        return "put the previous command-line program back";
    case SwapRepair::cleaned:
        return "deleted what an earlier update left";
    }
    return "?";
}
