// Which road start-up takes: the update road only when an update could really be installed here.
//
//  - ORLAPEN_SELF_UPDATE off (a build that a package manager updates): never; nothing is asked.
//  - No trusted vendor key in this build: never, since every download would be refused; one line
//    on stderr says that updates are off.
//  - The program's directory (and so its file) cannot be renamed by this user, as for a copy
//    installed under /usr/bin: never; one line on stderr.
//  - Otherwise the vendor's manifest is asked (UpdateCheck.h, a few seconds at most). A newer tag
//    that this user's program refused before (RefusedReleases.h) is not tried again; one line on
//    stderr. Any other newer tag takes the update road.
//
// The stderr lines are short English for logs. The same facts reach the main window's log pane in
// Chinese (StartNoteText): a program started from a desktop menu, and any Windows GUI program, has
// no stderr that anyone reads.
//
// No toolkit code. Any thread; the desktop program chooses on the update offer's check thread.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Release.h"
#include "update/RefusedReleases.h"
#include "update/UpdateCheck.h"
#include "update/VendorKeys.h"

// The build setting ORLAPEN_SELF_UPDATE.
extern const bool SELF_UPDATE_BUILD;

struct CStartRoadEnv {
    bool bSelfUpdate = SELF_UPDATE_BUILD;
    std::vector<PublicKey> trustedKeys = BuildVendorKeys();
    std::string strBaseUrl = VENDOR_HOME_URL;
    std::string strStatePath = RefusedReleasesPath();
    // Asks the vendor; gives up early once `abandon` is set.
    std::function<std::optional<std::string>(const std::string& baseUrl, const std::atomic<bool>& abandon)>
        fetchNewerRelease = [](const std::string& baseUrl, const std::atomic<bool>& abandon) {
            return FetchNewerRelease(baseUrl, MANIFEST_CONNECT_MS, MANIFEST_TOTAL_MS, &abandon);
        };
};

// Why this start will not update, when there is something to say about it.
enum class StartNote { none, noVendorKey, cannotReplace, refusedBefore };

struct StartRoad {
    bool bUpdate = false;
    std::string strTag;        // the newer release the manifest named (also the refused one)
    StartNote note = StartNote::none;
    std::string strNote;       // the stderr line (English, UTF-8, one line), or empty
};

StartRoad ChooseStartRoad(const std::string& programPath, const CStartRoadEnv& env = CStartRoadEnv(),
                          const std::atomic<bool>* pAbandon = nullptr);

// The road's note as the main window's log pane shows it: one line of Chinese, UTF-8 (the program
// path and the state file as the system names them); empty when the road has nothing to say.
std::string StartNoteText(const StartRoad& road, const std::string& programPath, const std::string& statePath);

// True when this user may rename `programPath` within its directory (the swap's two renames).
bool CanReplaceProgram(const std::string& programPath);
