// File-system services. Paths are UTF-8 in narrow strings on every system: passed on as they are
// on Linux, widened for the system's wide calls on Windows. Nothing here follows a symbolic link
// (or, on Windows, a reparse point) in the last part of a path it opens, reads or writes.
// "Private" means readable and writable by this user alone: mode 0600 on Linux, a protected DACL
// that grants the current user and nobody else on Windows; a private file is so from its first
// byte. Any thread. None of them throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The characters that end a directory in a path: "/" on Linux, "\\/" on Windows. For
// find_last_of.
extern const char PATH_SEPARATORS[];

// Whether two paths name the same file as the system compares names: byte for byte on Linux,
// without regard to letter case on Windows (the file system's own ordinal comparison). No file is
// looked at.
bool SamePath(const std::string& a, const std::string& b);

// Deletes a file (not a directory). False when it did not exist or could not be deleted.
bool RemoveFile(const std::string& path);

// True when something exists under the path (symlinks are not followed).
bool FileExists(const std::string& path);

// Renames `from` to `to` without ever replacing an existing `to`. False on any failure.
bool RenameNoReplace(const std::string& from, const std::string& to);
// RenameNoReplace's way on file systems without renameat2: a hard link, then the old name removed.
bool RenameNoReplaceByLink(const std::string& from, const std::string& to);

// Swaps the two names in one step: neither is ever missing. False on any failure (both exist
// unchanged then), including file systems (and systems) that cannot exchange.
bool RenameExchange(const std::string& a, const std::string& b);

enum class FileRead {
    ok,
    cannotOpen,     // missing, or no permission
    symlink,        // the name is a symbolic link (a reparse point on Windows)
    notRegularFile, // a directory, a FIFO, a device...
    tooLarge,       // more than the caller's limit
    readError,      // a read failed, or the file changed size while it was read
};

struct FileContents {
    FileRead status = FileRead::cannotOpen;
    std::string bytes; // the whole file when status is ok, else empty
};

// Reads the whole of a regular file of at most `maxBytes`. What is checked is what is read: the
// checks are made on the open file. Never blocks on a FIFO planted under the name.
FileContents ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// Creates `path` empty and private. Does nothing (and answers false) when anything exists under
// the name already.
bool CreatePrivateFile(const std::string& path);

// Writes `bytes` as the whole content of `path`: an existing file is truncated first and keeps its
// permissions, a missing one is made private. False on any failure (a symlink under the name
// included).
bool WritePrivateFile(const std::string& path, const std::string& bytes);

// Writes `bytes` to `tempPath` (a fresh private file; anything under that name is deleted first),
// then renames it over `path`, so that a reader sees the old file or the new one, whole. False on
// any failure, and `tempPath` is gone then.
bool ReplaceFilePrivately(const std::string& path, const std::string& tempPath, const std::string& bytes);

// Opens `path` for appending, creating it private when missing; a symlink is refused. Null on
// failure, with errno telling why. The caller closes the stream.
std::FILE* AppendToPrivateFile(const std::string& path);

// std::fopen for a UTF-8 path. Null on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

// Gives `to` the access permissions of `from` (a download takes the program's, execute bits
// included). On Windows, where a file's rights come from its directory, it only checks that both
// exist.
bool CopyPermissions(const std::string& from, const std::string& to);

// True when this user may rename the file `path` within its directory (and so swap another file
// in under its name). False for a path without a directory part.
bool MayRenameInItsDirectory(const std::string& path);

} // namespace platform
