#include "cli/PasswordPrompt.h"

#include <cstdio>

#include "platform/Terminal.h"

namespace {

std::optional<std::string> ReadLine(std::FILE* in) {
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> ReadPassword(const std::string& promptUtf8) {
    if (!platform::IsTerminal(stdin))
        return ReadLine(stdin);
    return platform::ReadLineUnechoed(promptUtf8);
}
