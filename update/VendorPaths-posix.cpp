/*
 * Gives fixed release paths; the null partner path makes the road update the program alone.
 */
#include "update/VendorPaths.h"

const char* UpdateManifestPath() {
    return "/update/Keswin.txt";
}

const char* UpdateProgramPath() {
    return "/download/Orlapen.exe";
}

const char* UpdatePartnerPath() {
    return nullptr;
}

const char* PartnerProgramName() {
    return nullptr;
}
