// Start-up's update road around the program file P: download to P.tmp in the update dialog,
// verify, swap P -> P.old and P.tmp -> P, start the new P with P.old (update/UpdateRoadCore.h has
// the steps; this puts the real dialog and message box in). UI thread only.
#pragma once

#include <string>

// The whole update road for `programPath` towards the release `offeredTag` that the manifest
// named. Shows the update dialog and every message itself. Returns when the road is over; the
// caller then ends the process.
void RunUpdateRoad(const std::string& programPath, const std::string& offeredTag);
