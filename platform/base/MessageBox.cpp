/*
 * Sends each message box to the presenter installed through SetMessageBoxPresenter, or to a
 * built-in one that writes to standard error while none is set; ShowMessageBoxId first loads its
 * text from the string table. Also holds two string formatters: a printf-style one that measures
 * the result before writing it, and one that substitutes %1 to %9 by position.
 */
#include "platform/base/MessageBox.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "res/ResourceIds.h"
#include "res/StringTable.h"

namespace {

// Ignores the flags: writes "title: text" on one line and answers IDOK.
class StandardErrorPresenter : public MessageBoxPresenter {
 public:
  int Present(const std::string& text, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", LoadResString(IDS_APP_TITLE), text.c_str());
    return IDOK;
  }
};

StandardErrorPresenter g_standardError;
// Atomic so installing and showing from different threads do not race on the pointer; the
// presenter itself stays the caller's.
std::atomic<MessageBoxPresenter*> g_presenter{nullptr};

}  // namespace

MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter) { return g_presenter.exchange(presenter); }

int ShowMessageBox(const std::string& text, unsigned flags) {
  MessageBoxPresenter* p = g_presenter.load();
  return (p ? p : &g_standardError)->Present(text, flags);
}

int ShowMessageBoxId(unsigned stringId, unsigned flags) { return ShowMessageBox(ResString(stringId), flags); }

std::string FormatPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A trial run with no buffer only measures; it consumes copy, which is why args was copied
  // first. n of 0 or below leaves out empty.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// Example: "%2-%1%%%3" with {"a","b"} gives "b-a%%", because %3 has no argument; "%0" or a
// trailing "%" is copied unchanged.
std::string FormatNumbered(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(format.size());
  const std::string* argv = args.begin();
  const std::size_t argc = args.size();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char d = format[i + 1];
      if (d >= '1' && d <= '9') {
        const std::size_t k = static_cast<std::size_t>(d - '1');
        if (k < argc) out += argv[k];
        ++i;
        continue;
      }
      if (d == '%') {
        out += "%%";
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
