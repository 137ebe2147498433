/*
 * Converts between UTF-8 strings and paths, and ties a directory under the system's temporary one
 * to an object's lifetime.
 */
#include "tests/support/ScratchDir.h"

#include "platform/Guid.h"

namespace fs = std::filesystem;

namespace testsupport {

// Goes through u8string, as a path made from plain char is read in the ANSI code page on Windows.
fs::path FromUtf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string ToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

CScratchDir::CScratchDir(const std::string& suffix) {
    const std::string name = "orlapen-test-" + platform::NewGuidRegistryForm().substr(1, 8) + suffix;
    m_dir = ToUtf8(fs::temp_directory_path() / FromUtf8(name));
    MakeDirectory(m_dir);
}

CScratchDir::~CScratchDir() { RemoveTree(m_dir); }

std::string CScratchDir::Path(const std::string& name) const { return ToUtf8(FromUtf8(m_dir) / FromUtf8(name)); }

} // namespace testsupport
