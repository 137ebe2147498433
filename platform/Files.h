// Small file-system services. Paths are narrow byte strings, passed to the OS as they are.
// Any thread. None of them throws.
#pragma once

#include <string>

namespace platform {

// Deletes a file (not a directory). False when it did not exist or could not be deleted.
bool RemoveFile(const std::string& path);

// True when something exists under the path (symlinks are not followed).
bool FileExists(const std::string& path);

// Renames `from` to `to` without ever replacing an existing `to`. False on any failure.
bool RenameNoReplace(const std::string& from, const std::string& to);
// RenameNoReplace's way on file systems without renameat2: a hard link, then the old name removed.
bool RenameNoReplaceByLink(const std::string& from, const std::string& to);

// Swaps the two names in one step: neither is ever missing. False on any failure (both exist
// unchanged then), including file systems that cannot exchange.
bool RenameExchange(const std::string& a, const std::string& b);

} // namespace platform
