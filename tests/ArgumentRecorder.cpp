// Stands in for a program that another starts: records where it runs from and the arguments it
// got, as the program reads them (platform/Arguments.h, UTF-8), so that a test can compare them
// with what it passed. Usage: argument_recorder RECORD [ARGUMENT...]; the record is the program's
// own path, then every argument after RECORD, each followed by a NUL, written whole by rename.
#include <string>
#include <vector>

#include "platform/Arguments.h"
#include "platform/Files.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    if (arguments.size() < 2)
        return 2;
    std::string record = platform::ExecutablePath() + '\0';
    for (std::size_t i = 2; i < arguments.size(); ++i)
        record += arguments[i] + '\0';
    return platform::ReplaceFilePrivately(arguments[1], arguments[1] + ".part", record) ? 0 : 1;
}
