#include "update/VendorPaths.h"

const char UPDATE_MANIFEST_PATH[] = "/update/Keswin.txt";
const char UPDATE_PROGRAM_PATH[] = "/download/Orlapen.exe";
