// The update road without a toolkit: every step that touches files or other programs, with the
// dialog and the message box passed in. RunUpdateRoad (ui/UpdateRoad.h) supplies the real dialog and
// box; tests supply scripted ones and point the download at a local server.
//
// The road, for the program file P and, in a Windows installation, the command-line program C
// beside it (a copy that is P alone updates P alone):
//  1. P.tmp and P.old (C.tmp and C.old) are derived; a path too long for them is a failed update.
//  2. Leftover P.tmp and P.old (C.tmp and C.old) are deleted.
//  3. The dialog downloads the release into P.tmp (and C.tmp). Not OK: the downloads are deleted;
//     the road ends.
//  4. OK without them (the download failed or could not start): the vendor's home page opens.
//  5. OK with them: each is verified (UpdateSignature.h), C.tmp signed with the same tag as P.tmp,
//     then, on Windows, checked to be a program for this copy's processor (ProgramMachine.h; a
//     line in the main window's pane says why not); a release refused by any check has its offered
//     tag recorded (RefusedReleases.h), and nothing is replaced. Each is given its old file's
//     permissions; P -> P.old, P.tmp -> P, then C -> C.old, C.tmp -> C (renames that never replace
//     a file); the new P is started with P.old as its one argument. Every failure deletes the
//     downloads, puts back what was swapped and shows the failure box.
// P never goes missing: a failed rename undoes the ones before it, and a new program that cannot be
// started is swapped back out with its partner. A process that ends between the two programs'
// swaps leaves the new P in place, which finishes the swap when it starts (InterruptedSwap.h).
//
// UI thread. No exception leaves RunUpdateRoadWith: any is shown as the failure box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Release.h"
#include "platform/Files.h"
#include "platform/ProgramArchitecture.h"
#include "platform/Sleep.h"
#include "update/ProcessStart.h"
#include "update/RefusedReleases.h"
#include "update/SelfReplace.h"
#include "update/UpdateDownload.h"
#include "update/UpdateSignature.h"
#include "update/VendorKeys.h"
#include "update/VendorPaths.h"

// "更新失败，请重试。如果反复出现此信息，请手动下载新版软件" (code page 936).
extern const char UPDATE_FAILED_TEXT[];

enum class UpdateRoadOutcome { cancelled, homePage, swapped, failed };

// What the road works with. The defaults are the product's; tests replace single members.
struct CUpdateRoadEnv {
    std::string strBaseUrl = VENDOR_HOME_URL;
    std::vector<PublicKey> trustedKeys = BuildVendorKeys();
    std::uint64_t nMaxFileBytes = UPDATE_FILE_MAX_BYTES;
    // The tag the manifest named. When the downloaded file is refused for what it holds (not for a
    // local error), the tag is recorded so that later starts do not try that release again.
    std::string strOfferedTag;
    std::function<void(const std::string& tag)> recordRefusal = [](const std::string& tag) {
        RecordRefusedRelease(RefusedReleasesPath(), tag);
    };

    // Runs the update dialog downloading the release's files from baseUrl; true for OK. It must
    // not return before the download thread has closed (or deleted) the files.
    std::function<bool(const std::vector<ReleaseFile>& files, const std::string& baseUrl)> runDialog;
    // Where below baseUrl the program and the command-line program are (update/VendorPaths.h).
    std::string strProgramUrlPath = UpdateProgramPath();
    std::string strPartnerUrlPath = UpdatePartnerPath() != nullptr ? UpdatePartnerPath() : "";
    // The command-line program that updates with the program, or empty (the program alone).
    std::function<std::string(const std::string& programPath)> findPartner = FindPartnerProgram;
    // Shows a modal box (code page 936 texts).
    std::function<void(const std::string& text, const std::string& caption)> showMessage;
    // Adds a line (code page 936) to the main window's log pane, where it stays after the box; may
    // be empty.
    std::function<void(const std::string& line)> showNote;
    // The Machine a download must be a Windows program for (platform/ProgramArchitecture.h); 0
    // takes any file the signature check passed (Linux).
    std::uint16_t nOwnMachine = platform::OwnPeMachine();

    std::function<bool(const std::string& url)> openBrowser = OpenInBrowser;
    std::function<bool(const std::string& program, const std::string& argument)> startProgram = StartProgram;
    std::function<bool(const std::string& from, const std::string& to)> renameNoReplace =
        platform::RenameNoReplace;
    std::function<bool(const std::string& a, const std::string& b)> renameExchange = platform::RenameExchange;
    std::function<void(unsigned milliseconds)> sleep = platform::SleepMs;
};

UpdateRoadOutcome RunUpdateRoadWith(const std::string& programPath, const CUpdateRoadEnv& env);

// Called between the two programs' swaps; does nothing. In a file of its own (BetweenSwaps.cpp), so
// that a test build can link one in its place that ends the process there.
void BetweenProgramSwaps();
