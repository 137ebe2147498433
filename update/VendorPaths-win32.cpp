#include "update/VendorPaths.h"

const char UPDATE_MANIFEST_PATH[] = "/update/windows/Keswin.txt";
const char UPDATE_PROGRAM_PATH[] = "/download/windows/Orlapen.exe";
