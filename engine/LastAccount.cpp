#include "engine/LastAccount.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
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
    // A line end after the longest account; anything longer is no account of ours.
    std::string text = platform::ReadWholeFile(FileIn(configDir), kMaxAccountBytes + 1).bytes;
    if (text.empty())
        return {};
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
    return platform::ReplaceFilePrivately(file, file + ".new", text + "\n");
}
