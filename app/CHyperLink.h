// A static text that looks and acts like a link in a web page: coloured and
// underlined, a hand cursor and the address as its tooltip, and a click
// (opened on release) or the space bar opens the address in the user's
// browser. The About box carries one.
#pragma once

#include <QCursor>
#include <QFont>
#include <QLabel>
#include <optional>
#include <string>

#include "platform/WinTypes.h"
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
  virtual std::string DefaultBrowserDesktopId() = 0;
  // The Exec line of the [Desktop Entry] group of an installed desktop file,
  // looked up by its id in the XDG data directories; nullopt when missing.
  virtual std::optional<std::string> DesktopFileExec(const std::string& desktopId) = 0;
  // Starts a command line (split at spaces, double quotes group) without
  // waiting for it; true when the program started.
  virtual bool StartCommandLine(const std::string& commandLine) = 0;
};

// Installs the process-wide launcher (null restores the player's own) and
// returns the previous one. The caller keeps ownership.
LinkLauncher* SetLinkLauncher(LinkLauncher* pLauncher);

// Opens the address: the desktop first, then the default browser's command
// line. Returns a result above 32 on success, else an error code.
int OpenAddress(const std::string& address, int nShowCmd);
// The browser command line with the address: cut before its address
// placeholder (%u, %U, %f or %F, with the double quotes around it when
// there are any), then a space and the address.
std::string BrowserCommandLine(const std::string& exec, const std::string& address);
// The default browser's Exec line (0), or the error code of the lookup.
int ReadDefaultBrowserCommand(std::string& exec);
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
