/*
 * Turns the player's command line into the settings it inherits. Parse walks the arguments and
 * splits each switch argument at '/' and '-' into names. InterpretName sets a flag for each name,
 * or reads position, size and colour values from an upper-cased copy of the whole command-line
 * text. Only the last argument may be a non-switch, and it is taken as the movie when it ends in
 * ".avi". HandleInfoArguments is a separate check for whole "--help" and "--version" arguments.
 */
#include "app/CPlayerConfig.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/Version.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"

namespace {

constexpr const char* kVersion = kPlayerVersion;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::string p(prefix);
  return s.size() >= p.size() && EqualsNoCase(s.substr(0, p.size()), p);
}

bool EndsWithAvi(const std::string& s) { return EndsWithNoCase(s, ".avi"); }

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// POSIX paths begin with "/", which would otherwise read as a switch: a last
// argument beginning with "/" is the movie when it looks like one or names
// something that exists ("/F/M/S" stays switches).
bool IsPathArgument(const std::string& arg, bool isLast) {
  // Only the last argument is tested this way, so an argument such as "/tmp/x.avi" that comes
  // earlier in the list is still read as a switch.
  return isLast && !arg.empty() && arg[0] == '/' && (EndsWithAvi(arg) || PathExists(arg));
}

bool IsSwitchArgument(const std::string& arg, bool isLast) {
  if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return false;
  return !IsPathArgument(arg, isLast);
}

// The text after the first long marker ("/P"), else after the first short one
// ("-P"), with leading white space removed; empty optional-like result when
// neither occurs.
bool FindValue(const std::string& upper, const char* marker, std::string* value) {
  const std::string longMarker = std::string("/") + marker;
  const std::string shortMarker = std::string("-") + marker;
  std::size_t at = upper.find(longMarker);
  std::size_t len = longMarker.size();
  if (at == std::string::npos) {
    at = upper.find(shortMarker);
    len = shortMarker.size();
  }
  if (at == std::string::npos) return false;
  std::size_t start = at + len;
  while (start < upper.size() && (upper[start] == ' ' || upper[start] == '\t' || upper[start] == '\n' ||
                                  upper[start] == '\r' || upper[start] == '\v' || upper[start] == '\f'))
    ++start;
  *value = upper.substr(start);
  return true;
}

void ReadPair(const std::string& upper, const char* marker, int* x, int* y, BOOL* percent) {
  std::string text;
  if (!FindValue(upper, marker, &text)) return;
  int a = 0, b = 0;
  // Example: "/P10,20" gives the value text "10,20", read as pixels. "50%,25%" fails the first
  // format at the '%' after reading one number, then matches the second and sets the percent flag.
  // When neither format matches, the outputs keep their earlier values.
  if (std::sscanf(text.c_str(), "%d ,%d", &a, &b) == 2) {
    *x = a;
    *y = b;
    *percent = FALSE;
  } else if (std::sscanf(text.c_str(), "%d%% ,%d%%", &a, &b) == 2) {
    *x = a;
    *y = b;
    *percent = TRUE;
  }
}

int ClampColour(int v) { return v <= 0 ? 0 : (v >= 255 ? 255 : v); }

void ReadColour(const std::string& upper, COLORREF* colour) {
  std::string text;
  if (!FindValue(upper, "BC", &text)) return;
  int r = 0, g = 0, b = 0;
  // The letters R, G and B must come before the bracket. "/BCRGB(300,0,128)" reads 300, 0 and 128,
  // and the 300 is clamped to 255.
  if (std::sscanf(text.c_str(), "%*[Rr]%*[Gg]%*[Bb] (%d ,%d ,%d )", &r, &g, &b) == 3)
    *colour =
        RGB(static_cast<BYTE>(ClampColour(r)), static_cast<BYTE>(ClampColour(g)), static_cast<BYTE>(ClampColour(b)));
}

}  // namespace

std::string CPlayerConfig::JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  // Starts at 1 to skip the program name; with no further arguments the result is empty.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) text += ' ';
    text += arguments[i];
  }
  return text;
}

BOOL CPlayerConfig::Parse(int argc, const char* const* argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return Parse(JoinCommandLine(arguments), arguments);
}

BOOL CPlayerConfig::Parse(const std::string& commandLine, const std::vector<std::string>& arguments) {
  BOOL result = TRUE;
  const std::size_t count = arguments.size();

  // Values are looked for in the command line without the movie argument, so
  // a path such as /home/me/Pictures/rec.avi never supplies a "/P" value.
  std::string valueText = commandLine;
  // The movie is cut off only when the text ends with exactly that argument; otherwise the whole
  // text is searched for values.
  if (count > 1) {
    const std::string& last = arguments[count - 1];
    const bool lastIsMovie = !IsSwitchArgument(last, true) && (EndsWithAvi(last) || IsPathArgument(last, true));
    if (lastIsMovie && valueText.size() >= last.size() &&
        valueText.compare(valueText.size() - last.size(), last.size(), last) == 0)
      valueText.erase(valueText.size() - last.size());
  }
  const std::string upper = AsciiUpper(valueText);

  for (std::size_t i = 1; i < count; ++i) {
    const std::string& arg = arguments[i];
    const bool isLast = i + 1 == count;
    if (IsSwitchArgument(arg, isLast)) {
      std::string remainder = arg.substr(1);
      for (;;) {
        // Each piece between separators is a name of its own, so "/E/MX" or "-F-T" sets two flags.
        // An unknown piece makes the result FALSE, but parsing goes on.
        const std::size_t sep = remainder.find_first_of("/-");
        if (!InterpretName(sep == std::string::npos ? remainder : remainder.substr(0, sep), upper)) result = FALSE;
        if (sep == std::string::npos) break;
        remainder = remainder.substr(sep + 1);
      }
      continue;
    }
    // A non-switch argument anywhere but last, or a second movie, counts as not understood and
    // shows no message.
    if (!isLast || !m_strFileName.empty()) {
      result = FALSE;
      continue;
    }
    if (EndsWithAvi(arg)) {
      m_strFileName = arg;
    } else {
      ShowMessageBox(FormatPrintf(LoadResString(IDS_COMMAND_LINE_BAD_EXTENSION), arg.c_str()), MB_OK);
      result = FALSE;
    }
  }
  return result;
}

BOOL CPlayerConfig::InterpretName(const std::string& name, const std::string& valueText) {
  // The prefix tests for P, Z and BC take any name that starts with those letters, so later
  // branches only see names that do not. The verb names are compared case-sensitively with the
  // loaded strings.
  if (EqualsNoCase(name, "E")) {
    m_bExitAtEnd = TRUE;
  } else if (StartsWithNoCase(name, "P")) {
    ReadPair(valueText, "P", &m_nPosX, &m_nPosY, &m_bPosPercent);
  } else if (StartsWithNoCase(name, "Z")) {
    ReadPair(valueText, "Z", &m_nWidth, &m_nHeight, &m_bSizePercent);
  } else if (name == LoadResString(IDS_VERB_DELETE)) {
    m_bDeleteOnClose = TRUE;
  } else if (EqualsNoCase(name, "MX")) {
    m_bMaximize = TRUE;
  } else if (EqualsNoCase(name, "F")) {
    m_bStartFullScreen = TRUE;
  } else if (EqualsNoCase(name, "T")) {
    m_bTitleBar = FALSE;
  } else if (EqualsNoCase(name, "M")) {
    m_bMenu = FALSE;
  } else if (EqualsNoCase(name, "TB")) {
    m_bToolBar = FALSE;
  } else if (EqualsNoCase(name, "S")) {
    m_bStatusBar = FALSE;
  } else if (EqualsNoCase(name, "R")) {
    m_bRepeat = TRUE;
  } else if (EqualsNoCase(name, "A")) {
    m_bAlwaysOnTop = TRUE;
  } else if (EqualsNoCase(name, "D")) {
    m_bClickDrag = FALSE;
  } else if (StartsWithNoCase(name, "BC")) {
    ReadColour(valueText, &m_crBackground);
  } else if (EqualsNoCase(name, "ST")) {
    m_bStayAtEnd = TRUE;
  } else if (name == LoadResString(IDS_VERB_PLAY)) {
    m_bAutoPlay = TRUE;
  } else if (name == LoadResString(IDS_VERB_OPEN)) {
    m_bAutoPlay = FALSE;
  } else {
    return FALSE;
  }
  return TRUE;
}

bool HandleInfoArguments(const std::vector<std::string>& arguments) {
  // Only exact, case-sensitive matches count, and the first one found decides what is printed.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help") {
      std::fputs(LoadResString(IDS_USAGE), stdout);
      return true;
    }
    if (arguments[i] == "--version") {
      std::printf("%s %s\n", LoadResString(IDS_APP_TITLE), kVersion);
      return true;
    }
  }
  return false;
}
