// What a start of the desktop program does about an update of a Windows installation that a
// process left half-done. The road swaps the program first and the command-line program C second
// (UpdateRoadCore.h); a process ended between the two (a crash, a power cut, a kill) leaves the new
// program in place and C.tmp beside the old or missing C. The new program, at its next start:
//
//  - C.tmp signed with the trusted keys for this program's own release (RELEASE_TAG), for this
//    processor: C -> C.old (when there), C.tmp -> C: the swap is finished.
//  - Any other C.tmp (a download the road left before swapping anything, a damaged file): deleted.
//  - C missing and C.old there: C.old -> C, so that the copy is whole again.
//  - C there: C.old and P.old deleted, what a finished swap no longer needs (a command-line program
//    still running at the swap keeps its file until it ends; then a later start deletes it).
//
// No toolkit code. Any thread; the desktop program does it on its update check's thread, before
// the check, while nothing else of the program touches these files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/SelfReplace.h"
#include "update/SignatureTrailer.h"

enum class SwapRepair {
    none,     // nothing was left half-done
    finished, // the command-line program of this release swapped in
    undone,   // the previous command-line program put back
    cleaned,  // a leftover deleted
};

// `paths` as MakeUpdatePaths gives them for the program and the command-line program beside it
// (whether or not that file is there now); `nOwnMachine` as in CUpdateRoadEnv (0: any file).
SwapRepair FinishInterruptedSwap(const UpdatePaths& paths, const std::vector<PublicKey>& trustedKeys,
                                 std::uint16_t nOwnMachine);

// A short English word for logs.
const char* SwapRepairText(SwapRepair repair);
