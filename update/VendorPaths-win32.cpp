#include "update/VendorPaths.h"

#include <cstdint>

#include "platform/ProgramArchitecture.h"

namespace {

struct ReleasePaths {
    std::uint16_t nMachine;
    const char* pszManifest;
    const char* pszProgram;
    const char* pszPartner;
};

// The 64-bit program's paths are the ones every copy installed before the 32-bit build asks.
constexpr ReleasePaths RELEASE_PATHS[] = {
    {platform::PE_MACHINE_AMD64, "/update/windows/Keswin.txt", "/download/windows/Orlapen.exe",
     "/download/windows/orlapen-cli.exe"},
    {platform::PE_MACHINE_I386, "/update/windows-x86/Keswin.txt", "/download/windows-x86/Orlapen.exe",
     "/download/windows-x86/orlapen-cli.exe"},
};

const ReleasePaths& OwnReleasePaths() {
    for (const ReleasePaths& paths : RELEASE_PATHS)
        if (paths.nMachine == platform::OwnPeMachine())
            return paths;
    // OwnPeMachine answers one of the two above on every Windows build (it fails to compile otherwise).
    return RELEASE_PATHS[0];
}

} // namespace

const char* UpdateManifestPath() {
    return OwnReleasePaths().pszManifest;
}

const char* UpdateProgramPath() {
    return OwnReleasePaths().pszProgram;
}

const char* UpdatePartnerPath() {
    return OwnReleasePaths().pszPartner;
}

const char* PartnerProgramName() {
    return "orlapen-cli.exe";
}
