/*
 * Folds only 'a' to 'z' to upper case; every other byte passes unchanged, so UTF-8 text compares
 * byte for byte.
 */
#include "platform/base/AsciiCase.h"

#include <algorithm>

namespace {

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), FoldUpper);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldUpper(x) == FoldUpper(y); });
}

bool EndsWithNoCase(std::string_view s, std::string_view ending) {
  // The size test comes first so that substr never starts before the string; an empty ending
  // always matches.
  return ending.size() <= s.size() && EqualsNoCase(s.substr(s.size() - ending.size()), ending);
}
