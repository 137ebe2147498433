// Which processor the running program was compiled for, as the PE format (the format of Windows
// programs) names it in the COFF header's Machine field. Fixed when the program is compiled: the
// 64-bit and the 32-bit Windows builds each answer their own, so that each can ask the vendor for
// its own release and refuse to swap in another's. Any thread.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint16_t PE_MACHINE_I386 = 0x014C;
inline constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t PE_MACHINE_ARM64 = 0xAA64;

// This program's Machine: PE_MACHINE_AMD64 or PE_MACHINE_I386 on Windows; 0 on Linux, whose
// programs are no PE images (its updates are checked by their signature alone).
std::uint16_t OwnPeMachine();

} // namespace platform
