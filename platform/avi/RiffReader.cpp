/*
 * Wraps one read-only descriptor with positioned reads that are bounded by the size measured at
 * Open; chunk headers and four-character codes are small fixed reads decoded little-endian.
 */
#include "platform/avi/RiffReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

RiffFile::~RiffFile() { Close(); }

bool RiffFile::Open(const std::string& path) {
  // Closing first lets a RiffFile be reopened without keeping the previous descriptor open.
  Close();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return false;
  struct stat st {};
  const bool stated = ::fstat(m_fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // errno says why for the caller's log: a directory or device is no movie file.
    const int why = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    // Close may change errno, so the reason is saved before it and set again after it.
    Close();
    errno = why;
    return false;
  }
  m_size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void RiffFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

bool RiffFile::ReadAt(void* buffer, std::uint64_t size, std::uint64_t offset) const {
  // Checking against m_size rejects any read past the size measured at Open, even if the file has
  // grown since then.
  if (m_fd < 0 || !Contains(offset, size)) return false;
  if (size > 0 && !buffer) return false;
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    // Linux cuts a single read short a little below 2 GiB; parts of 1 GiB
    // stay well inside that.
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
    const ssize_t n = ::pread(m_fd, p, part, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means end of file, as when the file has shrunk since Open, so the read fails
    // here rather than looping forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool RiffFile::ReadChunkHeader(std::uint64_t pos, RiffChunk& chunk) const {
  BYTE h[RiffChunk::kHeaderBytes];
  if (!ReadAt(h, sizeof h, pos)) return false;
  chunk = RiffChunk::FromHeader(h, pos);
  return true;
}

bool RiffFile::ReadFourCC(std::uint64_t pos, FOURCC& value) const {
  BYTE b[4];
  if (!ReadAt(b, sizeof b, pos)) return false;
  value = LeFields(b).U32(0);
  return true;
}
