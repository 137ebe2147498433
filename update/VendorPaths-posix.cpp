#include "update/VendorPaths.h"

const char* UpdateManifestPath() {
    return "/update/Keswin.txt";
}

const char* UpdateProgramPath() {
    return "/download/Orlapen.exe";
}
