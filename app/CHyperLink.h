// A static text that looks and acts like a link in a web page: coloured and
// underlined, a hand cursor and the address as its tooltip, and a click
// (opened on release) or the space bar opens the address in the user's
// browser. The About box carries one.
#pragma once

#include <QCursor>
#include <QFont>
#include <QLabel>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "res/ResourceIds.h"

namespace WYXCtrl {

// Style bits of m_dwLinkFlags.
constexpr DWORD LINK_UNDERLINE = 0x01;
constexpr DWORD LINK_POINTER_COLOUR = 0x02;  // s_crPointerOver while the pointer is over it
constexpr DWORD LINK_FIT_TEXT = 0x04;        // resized to its text when subclassed
constexpr DWORD LINK_OPEN_ON_PRESS = 0x08;   // otherwise opened on release
constexpr DWORD LINK_FOCUS_ON_CLICK = 0x10;
constexpr DWORD LINK_NO_PRESSED_COLOUR = 0x40;
constexpr DWORD LINK_DEFAULT_FLAGS = LINK_UNDERLINE | LINK_FIT_TEXT | LINK_FOCUS_ON_CLICK | LINK_NO_PRESSED_COLOUR;

// Show commands of OpenAddress.
constexpr int SW_SHOW = 5;

// Result codes of OpenAddress: above 32 is success.
constexpr int LINK_RESULT_OPENED = 42;
constexpr int LINK_ERROR_FILE_NOT_FOUND = 2;   // the browser's program could not be started
constexpr int LINK_ERROR_NO_ASSOCIATION = 31;  // nothing on this desktop opens web addresses

// What the browser look-up finds in the default browser's desktop file.
struct DesktopEntry {
  std::string exec;      // the Exec value, the string escapes (\s, \\, ...) resolved
  std::string name;      // Name, in the user's language where the file has it
  std::string icon;      // Icon, empty when missing
  std::string location;  // the file's own path
};

// How addresses reach the desktop. The player's own launcher asks the
// desktop (xdg-open and the like) and starts programs; tests put a fake in
// its place so that no browser opens.
class LinkLauncher {
 public:
  virtual ~LinkLauncher() = default;
  // The desktop's own way of opening the address; true when it took it.
  virtual bool OpenWithDesktop(const std::string& address) = 0;
  // The desktop file id of the default web browser
  // ("xdg-mime query default x-scheme-handler/http"), empty when none.
  // Called off the user-interface thread, and given up after a second.
  virtual std::string DefaultBrowserDesktopId() = 0;
  // The [Desktop Entry] group of an installed desktop file, looked up by its
  // id in the XDG data directories; nullopt when missing or without Exec.
  // Called off the user-interface thread.
  virtual std::optional<DesktopEntry> ReadDesktopEntry(const std::string& desktopId) = 0;
  // Starts the program argv[0] with the other arguments, without a shell and
  // without waiting for it; true when it started.
  virtual bool StartProgram(const std::vector<std::string>& argv) = 0;
};

// Installs the process-wide launcher (null restores the player's own) and
// returns the previous one. The caller keeps ownership.
LinkLauncher* SetLinkLauncher(LinkLauncher* pLauncher);

// Opens the address: the desktop first, then the default browser's command
// line. The look-up of the browser runs on a worker thread; `done` gets the
// result (above 32 on success, else an error code) on the thread of
// `pContext`, and never once pContext is gone. When the desktop takes the
// address, `done` is called before OpenAddress returns.
void OpenAddress(const std::string& address, int nShowCmd, QObject* pContext, std::function<void(int)> done);
// The arguments that start the browser of the desktop entry with the
// address, by the desktop-entry rules for Exec: arguments split at blanks,
// double quotes group and take \" \` \$ \\ as escapes; %u %U %f %F become
// the address (also inside a longer or quoted argument), %% a "%", %i
// "--icon" and the icon, %c the name, %k the file's location, an argument
// that only held a code that gives nothing is dropped, and the deprecated
// codes (%d %D %n %N %v %m) give nothing. Without an address code the
// address is the last argument. nullopt for a line that cannot be read (an
// open quote, an unknown code, nothing to start).
std::optional<std::vector<std::string>> BrowserArguments(const DesktopEntry& entry, const std::string& address);
// The default browser's desktop entry (0), or the error code of the lookup.
// Blocks for up to a second: not for the user-interface thread.
int ReadDefaultBrowserEntry(DesktopEntry& entry);
// Beeps and shows message 10805 with the code.
void ShowLinkError(int nCode);

class CHyperLink : public QLabel {
  Q_OBJECT

 public:
  explicit CHyperLink(QWidget* pParent = nullptr);
  ~CHyperLink() override;

  // Takes over the label once the dialog has given it its text, font and
  // place: target and text from each other, the link font, fitting, tooltip.
  void PreSubclassWindow();
  void OpenLink();
  void FitToText();

  // The colour the text is drawn in now.
  COLORREF TextColour() const;

  static const COLORREF s_crNormal;
  static const COLORREF s_crFollowed;
  static const COLORREF s_crPressed;
  static const COLORREF s_crPointerOver;

  QCursor m_hHandCursor;
  BOOL m_bPressed = FALSE;
  BOOL m_bPointerOver = FALSE;
  BOOL m_bFollowed = FALSE;
  DWORD m_dwLinkFlags = LINK_DEFAULT_FLAGS;
  std::string m_strTarget;
  QFont m_linkFont;
  // The browser look-up of an earlier open has not answered yet.
  bool m_bOpening = false;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void hideEvent(QHideEvent* pEvent) override;

 private:
  void LeavePointer();
};

}  // namespace WYXCtrl
