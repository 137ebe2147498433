#include "platform/ProgramArchitecture.h"

namespace platform {

std::uint16_t OwnPeMachine() {
    return 0;
}

} // namespace platform
