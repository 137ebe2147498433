#include "engine/RunSummary.h"

namespace {

const char SUMMARY_MARK[] = "学习结束：";

// "[HH:MM:SS] text" to "text"; a line without the stamp stays as it is.
std::string WithoutStamp(const std::string& line) {
    const std::size_t end = line.find("] ");
    if (line.size() >= 11 && line[0] == '[' && end == 9)
        return line.substr(end + 2);
    return line;
}

} // namespace

std::string RunSummary(const std::vector<std::string>& logLines) {
    // The summary comes last but for the lines about unfinished courses and a stop.
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
        const std::string text = WithoutStamp(*it);
        if (text.rfind(SUMMARY_MARK, 0) == 0)
            return text;
    }
    return logLines.empty() ? std::string() : WithoutStamp(logLines.back());
}
