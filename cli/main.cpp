// orlapen-cli: the study engine driven from a terminal, for machines without a display.
#include <curl/curl.h>

#include "cli/CliMain.h"

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_ALL);
    return CliMain(argc, argv, CliEnvironment{});
}
