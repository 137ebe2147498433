/*
 * Works through std::filesystem's error_code overloads, so a failure gives false or is ignored,
 * and an existing directory or copy target also gives false.
 */
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace testsupport {

bool MakeDirectory(const std::string& path) {
    std::error_code error;
    return fs::create_directory(path, error);
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool CopyProgram(const std::string& from, const std::string& to) {
    std::error_code error;
    return fs::copy_file(from, to, error);
}

} // namespace testsupport
