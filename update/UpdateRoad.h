// Start-up's two roads around the program file P: the update road (download to P.tmp in the
// update dialog, verify, swap P -> P.old and P.tmp -> P, start the new P with P.old) and the
// normal road's clean-up of the P.old handed over by the previous program. UI thread only.
#pragma once

#include <string>

// The running program's own file (from /proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

// The whole update road for `programPath`. Shows the update dialog and every message itself.
// Returns when the road is over; the caller then ends the process.
void RunUpdateRoad(const std::string& programPath);

// Normal road: deletes `firstArgument` only when it is exactly programPath + ".old".
void DeleteHandedOverFile(const std::string& programPath, const std::string& firstArgument);
