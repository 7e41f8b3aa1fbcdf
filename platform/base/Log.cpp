/*
 * Formats each line into one string and writes it to standard error under a lock, leaving errno as
 * the caller had it.
 */
#include "platform/base/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

bool LogEnabledFromEnvironment() {
  const char* value = std::getenv("QUORVIX_LOG");
  // Only the exact value "1" turns logging on; values such as "true" or "01" leave it off.
  return value && std::strcmp(value, "1") == 0;
}

void LogLine(const char* subsystem, const char* format, ...) {
  if (!LogEnabled()) return;
  // Callers may look at errno after logging a failure.
  const int savedErrno = errno;
  std::string line = subsystem ? subsystem : "?";
  line += ": ";
  char text[512];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full length it needed; when that is 512 or more, the text is formatted
  // again into n + 1 bytes, and args is restarted because the first pass used it up.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) {
    if (static_cast<std::size_t>(n) < sizeof text) {
      line.append(text, static_cast<std::size_t>(n));
    } else {
      std::string longer(static_cast<std::size_t>(n) + 1, '\0');
      va_start(args, format);
      std::vsnprintf(longer.data(), longer.size(), format, args);
      va_end(args);
      line.append(longer.data(), static_cast<std::size_t>(n));
    }
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line += '\n';

  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  errno = savedErrno;
}

std::string FourCCText(FOURCC code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    // The low byte of the code becomes the first character.
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}
