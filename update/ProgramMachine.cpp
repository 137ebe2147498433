/*
 * Reads the kind and processor of a PE image from its headers and compares them with the processor
 * of the running copy. ReadPeFileMachine does the parsing and FitOf the judging; CheckMachineFit
 * and MachineRefusalLine both go through these two, so the verdict and the user's message cannot
 * disagree. Text for the log pane is Chinese, text for logs English.
 */
#include "update/ProgramMachine.h"

#include "platform/ProgramArchitecture.h"
#include "update/PeBytes.h"

namespace {

constexpr std::uint16_t EXECUTABLE_IMAGE = 0x0002; // COFF characteristics
constexpr std::uint16_t DLL = 0x2000;

// As a Chinese user tells Windows builds apart; null for a processor Orlapen is not built for.
const char* MachineName(std::uint16_t nMachine) {
    switch (nMachine) {
    case platform::PE_MACHINE_AMD64:
        return "64 位";
    case platform::PE_MACHINE_I386:
        return "32 位";
    case platform::PE_MACHINE_ARM64:
        return "ARM64";
    default:
        return nullptr;
    }
}

} // namespace

PeFileMachine ReadPeFileMachine(std::string_view file) {
    if (file.size() < PE_NEW_HEADER_OFFSET_AT + 4 || file.substr(0, 2) != "MZ")
        return {};
    const std::size_t peAt = ReadLe32(file, PE_NEW_HEADER_OFFSET_AT);
    // The COFF header and the optional header's magic must be there; compared so as never to overflow.
    if (peAt > file.size() || file.size() - peAt < PE_COFF_HEADER_BYTES + 2 ||
        file.substr(peAt, PE_SIGNATURE_BYTES) != std::string_view("PE\0\0", PE_SIGNATURE_BYTES))
        return {};
    const std::uint16_t optionalMagic = ReadLe16(file, peAt + PE_COFF_HEADER_BYTES);
    // An optional header stated as shorter than 2 bytes does not contain the magic just read, so
    // that value is not accepted.
    if (ReadLe16(file, peAt + PE_OPTIONAL_HEADER_SIZE_AT) < 2 ||
        (optionalMagic != PE32_MAGIC && optionalMagic != PE32_PLUS_MAGIC))
        return {};
    // The executable bit is tested before the DLL bit: an image without it counts as no program at
    // all, whatever its other bits say.
    const std::uint16_t characteristics = ReadLe16(file, peAt + PE_CHARACTERISTICS_AT);
    if ((characteristics & EXECUTABLE_IMAGE) == 0)
        return {};
    // For example, characteristics 0x2022 give library and 0x0022 give program.
    return {(characteristics & DLL) != 0 ? PeFileKind::library : PeFileKind::program,
            ReadLe16(file, peAt + PE_MACHINE_AT)};
}

namespace {

// The kind is settled before the processor, so a DLL for another processor is reported as a
// library, not as otherMachine.
MachineFit FitOf(const PeFileMachine& found, std::uint16_t nOwnMachine) {
    switch (found.kind) {
    case PeFileKind::notWindowsProgram:
        return MachineFit::notWindowsProgram;
    case PeFileKind::library:
        return MachineFit::library;
    case PeFileKind::program:
        break;
    }
    // Only an exact match fits: a 32-bit program is refused by a 64-bit copy too.
    return found.nMachine == nOwnMachine ? MachineFit::fits : MachineFit::otherMachine;
}

} // namespace

MachineFit CheckMachineFit(std::string_view file, std::uint16_t nOwnMachine) {
    // Zero is no wildcard here; a caller that accepts any processor has to skip this check, as
    // BelongsToThisRelease does.
    return FitOf(ReadPeFileMachine(file), nOwnMachine);
}

const char* MachineFitText(MachineFit fit) {
    switch (fit) {
    case MachineFit::fits:
        return "a program for this processor";
    case MachineFit::otherMachine:
        return "a program for another processor";
    case MachineFit::library:
        return "a DLL, not a program";
    case MachineFit::notWindowsProgram:
        return "not a Windows program";
    }
    return "unknown";
}

std::string MachineRefusalLine(std::string_view file, std::uint16_t nOwnMachine) {
    const PeFileMachine read = ReadPeFileMachine(file);
    switch (FitOf(read, nOwnMachine)) {
    case MachineFit::fits:
        return {};
    case MachineFit::library:
        return "下载的文件是程序库（DLL），不是 Windows 程序，未更新";
    case MachineFit::notWindowsProgram:
        return "下载的文件不是 Windows 程序，未更新";
    case MachineFit::otherMachine:
        break;
    }
    // "下载的新版本是 64 位 Windows 程序，不能替换本机的 32 位版本，未更新"
    const char* found = MachineName(read.nMachine);
    // Either name may be null. An unknown processor in the file gets a general phrase, while an
    // unknown own processor is simply left out of the sentence.
    const char* own = MachineName(nOwnMachine);
    std::string line = "下载的新版本是";
    line += found != nullptr ? std::string(" ") + found + " " : std::string("其他处理器的 ");
    line += "Windows 程序，不能替换本机的";
    if (own != nullptr)
        line += std::string(" ") + own;
    line += "版本，未更新";
    return line;
}
