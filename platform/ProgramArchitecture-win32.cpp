#include "platform/ProgramArchitecture.h"

#include <windows.h>

namespace {

// The one place where the toolchain's choice is read: x86_64-w64-mingw32 defines _WIN64,
// i686-w64-mingw32 does not.
#if defined(_WIN64) && defined(__x86_64__)
constexpr std::uint16_t OWN_MACHINE = IMAGE_FILE_MACHINE_AMD64;
#elif !defined(_WIN64) && defined(__i386__)
constexpr std::uint16_t OWN_MACHINE = IMAGE_FILE_MACHINE_I386;
#else
#error "a Windows build for a processor this program does not know"
#endif
static_assert(OWN_MACHINE == platform::PE_MACHINE_AMD64 || OWN_MACHINE == platform::PE_MACHINE_I386);

} // namespace

namespace platform {

std::uint16_t OwnPeMachine() {
    return OWN_MACHINE;
}

} // namespace platform
