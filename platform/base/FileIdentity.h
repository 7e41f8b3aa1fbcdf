// Which file a path names: its device and inode. Two names of one file (a
// hard or symbolic link) have the same identity; a file replaced under the
// same name has another.
#pragma once

#include <optional>
#include <string>

struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file the path names now (links followed); nothing
// when there is no such file.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Removes the name only while it still leads to the file of that identity.
// Returns whether it was removed.
bool RemoveFileIfIdentical(const std::string& path, const FileIdentity& identity);
