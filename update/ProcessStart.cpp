/*
 * Hands both starts to the platform layer; a spawn result above 0 means success.
 */
#include "update/ProcessStart.h"

#include "platform/Process.h"

bool StartProgram(const std::string& program, const std::string& argument) {
    return platform::SpawnProgram(program, {argument}) > 0;
}

bool OpenInBrowser(const std::string& url) {
    return platform::OpenInBrowser(url);
}
