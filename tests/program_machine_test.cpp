// Which processor a downloaded file is a Windows program for (update/ProgramMachine.h), read from a
// table of files: real programs and a DLL made by the mingw-w64 compilers (when this machine has
// them), hand-made headers for the processors and kinds no compiler here makes, and damaged or
// foreign bytes. The same on both systems; the running test program itself is checked against the
// processor the platform layer says it was built for.
#include "update/ProgramMachine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "platform/Files.h"
#include "platform/ProgramArchitecture.h"
#include "update/SelfReplace.h"

#ifndef PE_SAMPLES_DIR
#error "PE_SAMPLES_DIR must name the compiled sample programs' directory (empty: none)"
#endif

namespace {

using platform::PE_MACHINE_AMD64;
using platform::PE_MACHINE_ARM64;
using platform::PE_MACHINE_I386;

// Byte strings that stand for downloaded files are made in memory or read from compiled samples,
// then passed to ReadPeFileMachine, CheckMachineFit and MachineRefusalLine. Most damaged images
// start as a complete result of Header and have one thing spoiled, so a refusal can be traced to
// that one field or cut. The table test checks that the three functions agree with each other for
// both Windows builds. The later tests fix the exact wording of the refusals and then read the
// running test program's own file.
constexpr std::uint16_t EXECUTABLE = 0x0002, LARGE_ADDRESS_AWARE = 0x0020, MACHINE_32BIT = 0x0100,
                        DLL = 0x2000;
// Where the hand-made images put the PE signature. The COFF header follows at 0x84 and the
// optional header at 0x98, which is why the fields below are written at PE_AT + 4 to PE_AT + 24.
constexpr std::size_t PE_AT = 0x80;

// Writes low byte first, as PE and ELF x86-64 files store numbers, whatever the host's byte order:
// 0x20B becomes 0B 02. It overwrites in place and does not grow the string, so both bytes must
// already exist.
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Same order and precondition as Put16, for four bytes: 0x80 becomes 80 00 00 00.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The headers of an image as a linker writes them, without sections: an MS-DOS header pointing at
// "PE\0\0", the COFF header, the start of an optional header of the flavour the processor takes.
std::string Header(std::uint16_t machine, std::uint16_t characteristics) {
    // Every machine but i386 gets the 64-bit flavour, including the Itanium value used further
    // down.
    const bool bPlus = machine != PE_MACHINE_I386;
    // Fields not set below stay zero. The size leaves room for the larger optional header, which
    // ends at 0x98 + 240 = 0x188.
    std::string image(0x200, '\0');
    image.replace(0, 2, "MZ");
    // The four bytes at 0x3C of the MS-DOS header hold the file offset of the PE signature.
    Put32(image, 0x3C, PE_AT);
    // The explicit length keeps the two NULs. A plain literal would end at the first one, and
    // replacing four bytes with two would shift everything after them.
    image.replace(PE_AT, 4, std::string("PE\0\0", 4));
    Put16(image, PE_AT + 4, machine);
    Put16(image, PE_AT + 6, 0);                    // sections
    // The usual sizes with sixteen data directories; the flavour's magic at PE_AT + 24 has to
    // match.
    Put16(image, PE_AT + 20, bPlus ? 240 : 224);   // optional header size
    Put16(image, PE_AT + 22, characteristics);
    Put16(image, PE_AT + 24, bPlus ? 0x20B : 0x10B);
    return image;
}

// Returns an empty string when no sample directory was configured, which the table test takes as a
// reason to skip.
std::string Sample(const std::string& name) {
    const std::string dir = PE_SAMPLES_DIR;
    if (dir.empty())
        return {};
    return platform::ReadWholeFile(dir + "/" + name, 16u << 20).bytes;
}

std::string Random(std::size_t size, const std::string& prefix) {
    // The fixed seed gives the same bytes on each run and platform, so a failure can be repeated.
    std::mt19937 generator(20170506);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    // The prefix replaces the first bytes instead of being inserted, so the size stays as asked.
    return bytes.replace(0, prefix.size(), prefix);
}

struct MachineCase {
    std::string name;
    // Called inside the test, so the samples are read when a case runs and not while the table is
    // being initialised.
    std::function<std::string()> make;
    bool bSample; // one of the compiled files: skipped where no compiler made it
    PeFileKind kind;
    // Compared only when the kind is a program or a library; the other rows leave it 0.
    std::uint16_t nMachine;
};

// GoogleTest calls this to show a parameter; without it a failure would print the raw bytes of the
// struct.
void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.name;
}

const PeFileKind PROGRAM = PeFileKind::program, LIBRARY = PeFileKind::library,
                 NOT_WINDOWS = PeFileKind::notWindowsProgram;

// DLL rows carry the EXECUTABLE flag too, so that flag alone does not make a file a program.
// Cutting a missing sample with substr(0, 0x80) is harmless: it stays empty and the case is
// skipped.
const MachineCase MACHINE_CASES[] = {
    {"compiled x86-64 program", [] { return Sample("x86_64.exe"); }, true, PROGRAM, PE_MACHINE_AMD64},
    {"compiled i686 program", [] { return Sample("i686.exe"); }, true, PROGRAM, PE_MACHINE_I386},
    {"compiled x86-64 DLL", [] { return Sample("x86_64.dll"); }, true, LIBRARY, PE_MACHINE_AMD64},
    {"compiled i686 DLL", [] { return Sample("i686.dll"); }, true, LIBRARY, PE_MACHINE_I386},
    {"x86-64 program header", [] { return Header(PE_MACHINE_AMD64, EXECUTABLE | LARGE_ADDRESS_AWARE); }, false,
     PROGRAM, PE_MACHINE_AMD64},
    {"i386 program header", [] { return Header(PE_MACHINE_I386, EXECUTABLE | MACHINE_32BIT); }, false, PROGRAM,
     PE_MACHINE_I386},
    {"ARM64 program header", [] { return Header(PE_MACHINE_ARM64, EXECUTABLE | LARGE_ADDRESS_AWARE); }, false,
     PROGRAM, PE_MACHINE_ARM64},
    {"i386 DLL header", [] { return Header(PE_MACHINE_I386, EXECUTABLE | MACHINE_32BIT | DLL); }, false, LIBRARY,
     PE_MACHINE_I386},
    {"image not marked executable (a failed link)", [] { return Header(PE_MACHINE_AMD64, LARGE_ADDRESS_AWARE); },
     false, NOT_WINDOWS, 0},
    {"no optional header (an object file's COFF header)",
     [] {
         std::string image = Header(PE_MACHINE_AMD64, EXECUTABLE);
         // Machine and flags still describe an x86-64 executable; the zero size alone must rule it
         // out.
         Put16(image, PE_AT + 20, 0);
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"optional header of no known flavour",
     [] {
         std::string image = Header(PE_MACHINE_AMD64, EXECUTABLE);
         Put16(image, PE_AT + 24, 0x107); // a ROM image
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"cut inside the COFF header", [] { return Header(PE_MACHINE_AMD64, EXECUTABLE).substr(0, PE_AT + 10); }, false,
     NOT_WINDOWS, 0},
    {"cut before the optional header's magic",
     [] { return Header(PE_MACHINE_AMD64, EXECUTABLE).substr(0, PE_AT + 25); }, false, NOT_WINDOWS, 0},
    {"cut inside the MS-DOS header", [] { return Header(PE_MACHINE_AMD64, EXECUTABLE).substr(0, 0x3E); }, false,
     NOT_WINDOWS, 0},
    {"compiled program cut after its MS-DOS stub", [] { return Sample("x86_64.exe").substr(0, 0x80); }, true,
     NOT_WINDOWS, 0},
    {"PE offset far outside the file",
     [] {
         std::string image = Header(PE_MACHINE_AMD64, EXECUTABLE);
         // Chosen to catch wrap-around: in 32 bits, 0xFFFFFFF0 + 24 is 8, which would pass a
         // bounds check made after the addition.
         Put32(image, 0x3C, 0xFFFFFFF0);
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"PE offset at the last bytes of the file",
     [] {
         std::string image = Header(PE_MACHINE_AMD64, EXECUTABLE);
         // Offset 0x1FC in a file of 0x200 bytes.
         Put32(image, 0x3C, static_cast<std::uint32_t>(image.size() - 4));
         // The signature fits exactly, but the COFF header would start at 0x200, past the last
         // byte.
         image.replace(image.size() - 4, 4, std::string("PE\0\0", 4));
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"PE offset just past the end", [] {
         std::string image = Header(PE_MACHINE_AMD64, EXECUTABLE);
         // One step further than the case above: not even the signature lies inside the file.
         Put32(image, 0x3C, static_cast<std::uint32_t>(image.size()));
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"MS-DOS program (no PE signature)",
     [] {
         // The rest of the image remains a valid i386 header, so the changed signature is the only
         // reason to refuse it.
         std::string image = Header(PE_MACHINE_I386, EXECUTABLE);
         image.replace(PE_AT, 4, std::string("NE\0\0", 4)); // a 16-bit Windows program
         return image;
     },
     false, NOT_WINDOWS, 0},
    {"ELF program",
     [] {
         // Split after 7F because E is a hex digit and would be read as part of the escape.
         std::string elf("\x7F" "ELF\x02\x01\x01", 7);
         // At 64 bytes the PE offset field at 0x3C can still be read, so the file is not refused
         // merely for being short.
         elf.resize(64, '\0');
         Put16(elf, 16, 2);    // an executable
         Put16(elf, 18, 0x3E); // for x86-64
         return elf;
     },
     false, NOT_WINDOWS, 0},
    {"web page", [] { return std::string("<html><body>Not Found</body></html>"); }, false, NOT_WINDOWS, 0},
    {"random bytes", [] { return Random(4096, ""); }, false, NOT_WINDOWS, 0},
    {"random bytes after MZ", [] { return Random(4096, "MZ"); }, false, NOT_WINDOWS, 0},
    {"empty file", [] { return std::string(); }, false, NOT_WINDOWS, 0},
};

class MachineTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineTest, ReadsTheKindAndMachineAndFitsOnlyItsOwnProcessor) {
    const MachineCase& c = GetParam();
    const std::string file = c.make();
    // Emptiness counts as a missing sample only for sample rows; the "empty file" row has to run.
    if (c.bSample && file.empty())
        GTEST_SKIP() << "no mingw-w64 compiler made the sample programs";

    const PeFileMachine found = ReadPeFileMachine(file);
    EXPECT_EQ(found.kind, c.kind);
    // For a file that is no Windows program, the machine value is left unchecked.
    if (c.kind != NOT_WINDOWS) {
        EXPECT_EQ(found.nMachine, c.nMachine);
    }

    // Each Windows build takes a program of its own processor and nothing else.
    for (const std::uint16_t own : {PE_MACHINE_AMD64, PE_MACHINE_I386}) {
        SCOPED_TRACE(own);
        const MachineFit fit = CheckMachineFit(file, own);
        // Branches on the kind the table expects, not on the one just read, so a misread file
        // cannot confirm itself.
        switch (c.kind) {
        case PeFileKind::program:
            // An ARM64 program matches neither build and must give otherMachine both times.
            EXPECT_EQ(fit, c.nMachine == own ? MachineFit::fits : MachineFit::otherMachine);
            break;
        case PeFileKind::library:
            EXPECT_EQ(fit, MachineFit::library);
            break;
        case PeFileKind::notWindowsProgram:
            EXPECT_EQ(fit, MachineFit::notWindowsProgram);
            break;
        }
        // The refusal line is empty exactly when the file fits, so the two functions cannot
        // disagree on any row.
        EXPECT_EQ(MachineRefusalLine(file, own).empty(), fit == MachineFit::fits);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MachineTest, ::testing::ValuesIn(MACHINE_CASES),
                         [](const ::testing::TestParamInfo<MachineCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "x86-64 program header" becomes x86_64_program_header. Two case
                             // names must not become equal this way, since test names have to be
                             // unique.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// What the user reads in the pane, for each reason (code page 936, as the pane's other lines).
TEST(MachineRefusalLine, SaysWhatTheDownloadIsAndWhichBuildItCannotReplace) {
    const struct {
        const char* name;
        std::string file;
        // The build's own processor is passed in, so the wording for both Windows builds is
        // checked on whatever system runs the test.
        std::uint16_t nOwn;
        std::string line;
    } cases[] = {
        {"64-bit release on the 32-bit build", Header(PE_MACHINE_AMD64, EXECUTABLE), PE_MACHINE_I386,
         "下载的新版本是 64 位 Windows 程序，不能替换本机的 32 位版本，未更新"},
        {"32-bit release on the 64-bit build", Header(PE_MACHINE_I386, EXECUTABLE), PE_MACHINE_AMD64,
         "下载的新版本是 32 位 Windows 程序，不能替换本机的 64 位版本，未更新"},
        {"ARM64 release on the 64-bit build", Header(PE_MACHINE_ARM64, EXECUTABLE), PE_MACHINE_AMD64,
         "下载的新版本是 ARM64 Windows 程序，不能替换本机的 64 位版本，未更新"},
        {"Itanium release on the 32-bit build", Header(0x0200, EXECUTABLE), PE_MACHINE_I386,
         "下载的新版本是其他处理器的 Windows 程序，不能替换本机的 32 位版本，未更新"},
        {"DLL", Header(PE_MACHINE_AMD64, EXECUTABLE | DLL), PE_MACHINE_AMD64,
         "下载的文件是程序库（DLL），不是 Windows 程序，未更新"},
        {"not a program", "<html></html>", PE_MACHINE_AMD64, "下载的文件不是 Windows 程序，未更新"},
        {"its own processor", Header(PE_MACHINE_AMD64, EXECUTABLE), PE_MACHINE_AMD64, ""},
    };
    // An empty expected line means the file is accepted. A processor without a name of its own in
    // the text, such as 0x0200, is reported as 其他处理器.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MachineRefusalLine(c.file, c.nOwn), c.line);
    }
}

// The processor compiled into the platform layer is the one the running program's file is for:
// a Windows build that asked under another's addresses, or refused its own releases, fails here.
TEST(OwnPeMachine, IsTheMachineOfTheRunningProgramsOwnFile) {
    const std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    const platform::FileContents own = platform::ReadWholeFile(path, 256u << 20);
    // Has to stop the test here: empty bytes also read as notWindowsProgram, so a failed read
    // could pass the branch below.
    ASSERT_EQ(own.status, platform::FileRead::ok) << path;
    const PeFileMachine found = ReadPeFileMachine(own.bytes);
    // Zero means the platform layer names no PE machine for this build, so there is nothing to
    // compare beyond the kind.
    if (platform::OwnPeMachine() == 0) {
        EXPECT_EQ(found.kind, PeFileKind::notWindowsProgram) << "Linux programs are no PE images";
        return;
    }
    EXPECT_EQ(found.kind, PeFileKind::program);
    EXPECT_EQ(found.nMachine, platform::OwnPeMachine());
    // Goes through the same check as a download, so a build that would turn down a release for its
    // own processor fails.
    EXPECT_EQ(CheckMachineFit(own.bytes, platform::OwnPeMachine()), MachineFit::fits);
}

} // namespace
