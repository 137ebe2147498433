// Blocking pause of the calling thread. Any thread.
#pragma once

namespace platform {

void SleepMs(unsigned milliseconds);

} // namespace platform
