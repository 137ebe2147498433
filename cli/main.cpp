// orlapen-cli: the study engine driven from a terminal, for machines without a display.
#include <curl/curl.h>

#include "cli/CliMain.h"
#include "platform/Arguments.h"
#include "platform/Memory.h"

int main(int argc, char** argv) {
    platform::ReturnLargeBlocksToTheSystem();
    curl_global_init(CURL_GLOBAL_ALL);
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers = platform::ArgumentPointers(arguments);
    return CliMain(static_cast<int>(arguments.size()), pointers.data(), CliEnvironment{});
}
