// Case-blind comparison of switch names and file endings. Only the ASCII
// letters have case: multi-byte text (the Chinese verbs, UTF-8 file names)
// compares byte for byte, and UTF-8 continuation bytes never look like ASCII,
// so the result does not depend on the process's locale.
#pragma once

#include <string>
#include <string_view>

std::string AsciiUpper(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view s, std::string_view ending);
