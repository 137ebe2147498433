// A scratch directory of a test's own in the system's temporary directory, removed with all it
// holds when the object goes; paths in and out are UTF-8, as the platform layer takes them, on
// every system. On Windows the directory is made and removed through the wide calls, as MinGW's
// std::filesystem passes some names through the ANSI code page, which has no Chinese under an
// English locale.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

std::filesystem::path FromUtf8(const std::string& utf8);
std::string ToUtf8(const std::filesystem::path& path);

class CScratchDir {
public:
    // `suffix` ends the directory's name (after a fresh unique part), say to put a space in it.
    explicit CScratchDir(const std::string& suffix = "");
    ~CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::string& Dir() const { return m_dir; }
    // `name` inside the directory, joined with the system's separator.
    std::string Path(const std::string& name) const;

private:
    std::string m_dir;
};

// Makes one directory (its parent exists); false on failure.
bool MakeDirectory(const std::string& path);
// Removes a directory and everything in it, or a file; whatever cannot go stays.
void RemoveTree(const std::string& path);
// Copies a program file, permissions included; false on failure.
bool CopyProgram(const std::string& from, const std::string& to);

} // namespace testsupport
