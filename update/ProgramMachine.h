// Whether a downloaded file is a Windows program this copy may swap in: a PE image ("MZ", then
// "PE\0\0" where the MS-DOS header points, a whole COFF header and the start of an optional
// header) marked executable, not a DLL, for the processor this copy runs on. A 64-bit program
// swapped in on 32-bit Windows would never start again, and the user would be left without one;
// a signature says who made a file, not what it is.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class PeFileKind {
    notWindowsProgram, // no PE image, a damaged one, or an image that is not executable
    library,           // an executable image marked as a DLL
    program,
};

struct PeFileMachine {
    PeFileKind kind = PeFileKind::notWindowsProgram;
    std::uint16_t nMachine = 0; // the COFF header's Machine, unless notWindowsProgram
};

PeFileMachine ReadPeFileMachine(std::string_view file);

enum class MachineFit { fits, otherMachine, library, notWindowsProgram };

// How `file` fits a copy whose own Machine is `nOwnMachine` (platform/ProgramArchitecture.h).
MachineFit CheckMachineFit(std::string_view file, std::uint16_t nOwnMachine);

// A short English reason, for logs.
const char* MachineFitText(MachineFit fit);

// Why `file` was not swapped in, for the main window's log pane (code page 936); empty when it fits.
std::string MachineRefusalLine(std::string_view file, std::uint16_t nOwnMachine);
