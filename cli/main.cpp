// orlapen-cli: the study engine driven from a terminal, for machines without a display.
#include "cli/CliMain.h"
#include "platform/Arguments.h"
#include "platform/Memory.h"
#include "web/HttpClient.h"

int main(int argc, char** argv) {
    platform::ReturnLargeBlocksToTheSystem();
    CHttpClient::SetUpForProcess();
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers = platform::ArgumentPointers(arguments);
    return CliMain(static_cast<int>(arguments.size()), pointers.data(), CliEnvironment{});
}
