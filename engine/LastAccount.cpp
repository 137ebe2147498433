#include "engine/LastAccount.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/UserDirs.h"

namespace {

constexpr std::size_t kMaxAccountBytes = 256;

std::string FileIn(const std::string& dir) {
    return dir + "/account";
}

// An account as the dialog takes one: some text, no line breaks or other control bytes.
bool Plausible(const std::string& text) {
    if (text.empty() || text.size() > kMaxAccountBytes)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::string LoadLastAccount(const std::string& configDir) {
    if (configDir.empty())
        return {};
    const int fd = open(FileIn(configDir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[kMaxAccountBytes + 2];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0)
        return {};
    std::string text(buffer, static_cast<std::size_t>(n));
    if (text.back() == '\n')
        text.pop_back();
    if (!Plausible(text))
        return {};
    // Text that is not UTF-8 would come back with '?' in it: not the account that was saved.
    const std::string account = platform::Utf8ToCp936(text);
    return platform::Cp936ToUtf8(account) == text ? account : std::string();
}

bool SaveLastAccount(const std::string& configDir, const std::string& accountCp936) {
    const std::string text = platform::Cp936ToUtf8(accountCp936);
    if (!Plausible(text) || !platform::MakePrivateDirs(configDir))
        return false;
    // Written beside and renamed over, so a reader never sees half a file.
    const std::string file = FileIn(configDir);
    const std::string temp = file + ".new";
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string line = text + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed || std::rename(temp.c_str(), file.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}
