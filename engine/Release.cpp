#include "engine/Release.h"

#ifndef ORLAPEN_VENDOR_URL
#error "ORLAPEN_VENDOR_URL must be set by the build"
#endif

const char RELEASE_TAG[] = "v20170506";
const char VENDOR_HOME_URL[] = ORLAPEN_VENDOR_URL;
