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
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(Unescape(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() != 5)
            continue;
        calls.push_back({fields[1], fields[2], std::atoi(fields[3].c_str()), std::atoi(fields[4].c_str())});
    }
    return calls;
}

} // namespace guitest
