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
// Each of those lines is also the road's strNote, for the main window to show: a program started
// from a desktop menu (and any Windows GUI program) has no stderr that anyone reads.
//
// No toolkit code. UI thread, before any window.
#pragma once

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
    std::function<std::optional<std::string>(const std::string& baseUrl)> fetchNewerRelease =
        [](const std::string& baseUrl) { return FetchNewerRelease(baseUrl); };
};

struct StartRoad {
    bool bUpdate = false;
    std::string strTag;  // the newer release the manifest named, on the update road
    std::string strNote; // why updates are off for this start (UTF-8, one line), or empty
};

StartRoad ChooseStartRoad(const std::string& programPath, const CStartRoadEnv& env = CStartRoadEnv());

// True when this user may rename `programPath` within its directory (the swap's two renames).
bool CanReplaceProgram(const std::string& programPath);
