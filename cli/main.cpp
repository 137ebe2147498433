// orlapen-cli: the study engine driven from a terminal, for machines without a display.
#include <curl/curl.h>

#include "cli/CliMain.h"
#include "platform/Memory.h"

int main(int argc, char** argv) {
    platform::ReturnLargeBlocksToTheSystem();
    curl_global_init(CURL_GLOBAL_ALL);
    return CliMain(argc, argv, CliEnvironment{});
}
