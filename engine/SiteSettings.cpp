#include "engine/SiteSettings.h"

#ifndef ORLAPEN_SITE_URL
#error "ORLAPEN_SITE_URL must be set by the build"
#endif

const char TRAINING_SITE_URL[] = ORLAPEN_SITE_URL;
