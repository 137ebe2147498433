// The update road (update/UpdateRoadCore.h: download to P.tmp in the update dialog, verify, swap
// P -> P.old and P.tmp -> P, start the new P with P.old) taken from an offer that the main window
// watches (update/UpdateOffer.h), with the real dialog and message box put in. UI thread only.
#pragma once

#include "update/UpdateOffer.h"

class wxWindow;

// Runs the offered road with the update dialog and every message modal to `parent`. Returns when
// the road is over; on swapped the new program runs and the caller ends this one.
UpdateRoadOutcome RunUpdateRoad(wxWindow* parent, CUpdateOffer& offer);
