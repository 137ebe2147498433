// The training site's base address, fixed at build time (ORLAPEN_SITE_URL): http:// and the
// host, no trailing slash.
#pragma once

extern const char TRAINING_SITE_URL[];
