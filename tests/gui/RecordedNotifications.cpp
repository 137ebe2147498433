#include "tests/gui/RecordedNotifications.h"

#include <cstdlib>
#include <fstream>

namespace guitest {
namespace {

std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            text += field[i];
        }
    }
    return text;
}

} // namespace

std::vector<Notification> Recorded() {
    const char* path = std::getenv("ORLAPEN_TEST_NOTIFICATIONS");
    std::vector<Notification> calls;
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        calls.push_back({Unescape(line.substr(first + 1, second - first - 1)), Unescape(line.substr(second + 1))});
    }
    return calls;
}

} // namespace guitest
