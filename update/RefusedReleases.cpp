#include "update/RefusedReleases.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/UserDirs.h"
#include "update/SignatureTrailer.h"

namespace {

// More than any real sequence of refusals; keeps the file small whatever happens.
constexpr std::size_t MAX_TAGS = 16;

bool IsTagLine(const std::string& line) {
    return line.size() == TRAILER_TAG_BYTES && line[0] == 'v';
}

std::vector<std::string> ReadTags(const std::string& path) {
    std::vector<std::string> tags;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return tags;
    char buffer[256];
    std::string text;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 64 * 1024)
        text.append(buffer, n);
    std::fclose(file);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (IsTagLine(line))
            tags.push_back(line);
    return tags;
}

} // namespace

std::string RefusedReleasesPath() {
    const std::string state = platform::StateDir();
    return state.empty() ? std::string() : state + "/refused-releases";
}

bool IsRefusedRelease(const std::string& path, const std::string& tag) {
    if (path.empty())
        return false;
    const std::vector<std::string> tags = ReadTags(path);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool RecordRefusedRelease(const std::string& path, const std::string& tag) {
    if (path.empty() || !IsTagLine(tag))
        return false;
    if (!platform::MakePrivateDirs(path.substr(0, path.find_last_of('/'))))
        return false;
    std::vector<std::string> tags = ReadTags(path);
    if (std::find(tags.begin(), tags.end(), tag) != tags.end())
        return true;
    tags.push_back(tag);
    if (tags.size() > MAX_TAGS)
        tags.erase(tags.begin(), tags.end() - MAX_TAGS);
    std::string text;
    for (const std::string& t : tags)
        text += t + "\n";

    // Written whole under a new name, then renamed over the old file: a crash leaves one or the other.
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool bWritten = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !bWritten || std::rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    return true;
}
