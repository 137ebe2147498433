// The file steps of the self-replacement around the program file P: its two neighbours P.tmp
// (the download) and P.old (the previous program after a swap), the same three for the
// command-line program C beside it when the copy has one (a Windows installation), the program's
// own path, and the normal road's clean-up of the P.old handed over by the previous program.
// No toolkit code. UI thread.
#pragma once

#include <optional>
#include <string>

// The longest path the update works with, in bytes: a 260-byte buffer less its terminator, the
// limit the program's file names have always had. A longer program path refuses the update.
inline constexpr std::size_t MAX_UPDATE_PATH_BYTES = 259;

struct UpdatePaths {
    std::string strProgram; // P
    std::string strNew;     // P.tmp
    std::string strOld;     // P.old
    // C, C.tmp and C.old; all empty when the copy is the program alone.
    std::string strPartner;
    std::string strPartnerNew;
    std::string strPartnerOld;
    bool HasPartner() const { return !strPartner.empty(); }
};

// Nullopt when a path is empty (the partner may be) or too long to take the suffix within the limit.
std::optional<UpdatePaths> MakeUpdatePaths(const std::string& programPath, const std::string& partnerPath = "");

// Where the command-line program beside `programPath` would be (update/VendorPaths.h), whether or
// not it is there; empty where this system's releases carry none.
std::string PartnerProgramBeside(const std::string& programPath);
// The same when the file is there; empty otherwise.
std::string FindPartnerProgram(const std::string& programPath);

// The program file's name without directory and extension: the caption of the road's boxes.
std::string ProgramTitle(const std::string& programPath);

// The running program's own file; empty when it cannot be had.
std::string ProgramPath();

// How long the normal road keeps trying to delete the previous program's file, and how often.
inline constexpr unsigned HANDED_OVER_PATIENCE_MS = 3000;
inline constexpr unsigned HANDED_OVER_RETRY_MS = 50;

// Normal road: deletes `firstArgument` only when it names programPath + ".old" (platform::SamePath),
// trying again for up to HANDED_OVER_PATIENCE_MS while it cannot. True when that file is gone;
// false when the argument names another file (which is left alone) or the file stayed.
bool DeleteHandedOverFile(const std::string& programPath, const std::string& firstArgument);
