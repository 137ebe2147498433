#include "update/RefusedReleases.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/Files.h"
#include "platform/UserDirs.h"
#include "update/SignatureTrailer.h"

namespace {

// More than any real sequence of refusals; keeps the file small whatever happens.
constexpr std::size_t MAX_TAGS = 16;

bool IsTagLine(const std::string& line) {
    return line.size() == TRAILER_TAG_BYTES && line[0] == 'v';
}

// Far more than MAX_TAGS lines; a larger file is not ours and counts as nothing refused.
constexpr std::uint64_t MAX_FILE_BYTES = 64 * 1024;

std::vector<std::string> ReadTags(const std::string& path) {
    std::vector<std::string> tags;
    std::istringstream lines(platform::ReadWholeFile(path, MAX_FILE_BYTES).bytes);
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
    if (!platform::MakePrivateDirs(path.substr(0, path.find_last_of(platform::PATH_SEPARATORS))))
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
    return platform::ReplaceFilePrivately(path, path + ".part", text);
}
