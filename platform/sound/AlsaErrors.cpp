/*
 * Sends ALSA's internal error reports to the log: RouteAlsaErrorsToLog makes LogAlsaError ALSA's
 * error handler once per process, and each report is formatted, then logged with its file, line
 * and function, plus ALSA's error text when err is nonzero.
 */
#include "platform/sound/AlsaErrors.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/base/Log.h"

namespace {

// The same shape as ALSA's own line, under the log's "alsa" subsystem.
void LogAlsaError(const char* file, int line, const char* function, int err, const char* format, ...) {
  // Skips the formatting when logging is off.
  if (!LogEnabled()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // A message longer than 511 characters is cut short.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (err != 0)
    QLOG("alsa", "ALSA lib %s:%d:(%s) %s: %s", file ? file : "?", line, function ? function : "?", text,
         snd_strerror(err));
  else
    QLOG("alsa", "ALSA lib %s:%d:(%s) %s", file ? file : "?", line, function ? function : "?", text);
}

}  // namespace

void RouteAlsaErrorsToLog() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(LogAlsaError); });
}
