// The diagnostic log. With QUORVIX_LOG=1 in the environment (read once, at
// the first use) the player and its tools write one line per noteworthy
// event to standard error, the subsystem first:
//   media: no decoder for video FourCC MJPG (handler MJPG)
//   audio: ALSA open failed: Device or resource busy
// It says why a movie does not play where the message box cannot; nothing
// the user sees depends on it. Off, a log call costs one test of a flag and
// evaluates none of its arguments.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

bool LogEnabledFromEnvironment();

inline bool LogEnabled() {
  static const bool enabled = LogEnabledFromEnvironment();
  return enabled;
}

// Writes "subsystem: text" and a line end in one write; lines from several
// threads never mix. Use through QLOG, which skips the formatting when off.
void LogLine(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define QLOG(subsystem, ...)                               \
  do {                                                     \
    if (LogEnabled()) ::LogLine((subsystem), __VA_ARGS__); \
  } while (0)

// A four-character code as text for a log line ("MJPG"; '.' for bytes that
// are not printable).
std::string FourCCText(FOURCC code);
