#include "platform/base/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool RemoveFileIfIdentical(const std::string& path, const FileIdentity& identity) {
  // A file put in its place under the same name is someone else's.
  if (IdentifyFile(path) != identity) return false;
  return ::unlink(path.c_str()) == 0;
}
