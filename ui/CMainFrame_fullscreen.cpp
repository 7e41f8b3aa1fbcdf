// The frame's display modes: full screen, always on top, and leaving full
// screen when another program is activated.
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "platform/base/Log.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "ui/X11WindowStack.h"

namespace {

// The window manager names the newly active window a little after the
// player's focus went; it is asked this often, this many times.
constexpr int kActiveWindowPollMs = 50;
constexpr int kActiveWindowPolls = 20;
// How long the manager may take to carry out the return to a window.
constexpr int kSettlePollMs = 50;
constexpr int kSettlePolls = 60;

}  // namespace

// ---- bars and the volume pop-up ------------------------------------------

QToolBar* CMainFrame::ToolBarWindow() const { return findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly); }

// Not statusBar(): that would create one for a frame started without it.
QStatusBar* CMainFrame::StatusBarWindow() const {
  return findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
}

// VOLUME POP-UP HOOK: the frame has no volume pop-up yet; once it has one,
// return its window here so that Esc hides it.
QWidget* CMainFrame::VolumePopupWindow() const { return m_wndVolumeDlg.get(); }

void CMainFrame::SetBarsVisible(bool bVisible) {
  QToolBar* pToolBar = ToolBarWindow();
  QStatusBar* pStatusBar = StatusBarWindow();
  if (bVisible) {
    if (pStatusBar) pStatusBar->show();
    if (pToolBar) pToolBar->show();
  } else {
    if (pToolBar) pToolBar->hide();
    if (pStatusBar) pStatusBar->hide();
  }
  if (QLayout* pLayout = layout()) pLayout->activate();
}

// ---- window flags ----------------------------------------------------------

// QWidget::setWindowFlags on a shown window hides it and creates a new native
// window, which loses its place and, on the way, the application's
// activation. The native window takes the change as it is.
void CMainFrame::SetFrameFlags(Qt::WindowFlags flags) {
  if (flags == windowFlags()) return;
  if (QWindow* pWindow = windowHandle()) {
    overrideWindowFlags(flags);
    pWindow->setFlags(flags);
    // Qt has just written its own decoration hints over the request.
    AskForThinFrame();
  } else {
    setWindowFlags(flags);
  }
}

// Without a caption the window keeps a thin frame. Qt's flags can only say
// "title and border" or "nothing" (any button or system-menu hint brings the
// title back), so they say nothing and the title-less frame, with all the
// window functions, is asked of the manager directly. Where that cannot be
// asked the window has no frame.
Qt::WindowFlags CMainFrame::CaptionFlags(Qt::WindowFlags flags) const {
  flags &= ~Qt::FramelessWindowHint;
  if (m_config.m_bTitleBar) return flags;
  return (flags & ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)) |
         Qt::CustomizeWindowHint;
}

void CMainFrame::AskForThinFrame() {
  if (m_config.m_bTitleBar || (windowFlags() & Qt::FramelessWindowHint) || !windowHandle()) return;
  m_bThinFrame = X11WindowStack::AskForBorderWithoutTitle(static_cast<std::uint32_t>(winId()));
}

bool CMainFrame::ExpectsManagerFrame() const {
  return !(windowFlags() & Qt::FramelessWindowHint) && (m_config.m_bTitleBar || m_bThinFrame);
}

bool CMainFrame::IsTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void CMainFrame::SetTopmost(bool bOn) {
  if (bOn == IsTopmost()) return;
  SetFrameFlags(bOn ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowStaysOnTopHint);
}

// ---- full screen -------------------------------------------------------------

void CMainFrame::ToggleFullScreen() {
  if (m_bFullScreen) {
    LeaveFullScreen();
    return;
  }
  if (m_bFullScreenWhenFramed) {
    // Asked twice before the window was framed: it stays a window.
    m_bFullScreenWhenFramed = false;
    return;
  }
  if (!m_bMarginsKnown) {
    // Until the manager has framed the window, its rectangle is not the one
    // the user will see; leaving full screen returns to the framed one.
    m_bFullScreenWhenFramed = true;
    if (!isVisible()) show();
    CheckFrameMargins();
    return;
  }
  EnterFullScreen();
}

void CMainFrame::EnterFullScreen() {
  m_bWasZoomed = isMaximized();
  m_bWasTopmost = IsTopmost();
  m_bWasSizable = m_bSizable;
  // A maximised window keeps the rectangle it had before maximising.
  if (!m_bWasZoomed) m_rcBeforeFullScreen = geometry();

  if (QWidget* pMenu = menuWidget()) pMenu->hide();
  SetBarsVisible(false);
  if (m_pView) m_pView->m_wndMovie.SetOptions(m_pView->m_wndMovie.GetOptions() | MOVIE_OPT_NO_DBLCLK_MAXIMIZE);
  SetFrameFlags(windowFlags() | Qt::FramelessWindowHint);
  SetTopmost(true);
  m_bFullScreen = TRUE;
  // Managers refuse full screen to a window of fixed size, as they refuse
  // to maximise it.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setMinimumSize(0, 0);
  showFullScreen();
  QLOG("ui", "full screen on (was maximised %d, topmost %d, sizable %d)", m_bWasZoomed, m_bWasTopmost, m_bWasSizable);
}

void CMainFrame::LeaveFullScreen() {
  // The caption comes from the settings, not from the state before.
  SetFrameFlags(CaptionFlags(windowFlags()));
  m_bSizable = m_bWasSizable != FALSE;
  if (!m_bWasTopmost) SetTopmost(false);
  if (m_pView) m_pView->m_wndMovie.SetOptions(m_pView->m_wndMovie.GetOptions() & ~MOVIE_OPT_NO_DBLCLK_MAXIMIZE);
  SetBarsVisible(true);
  m_bFullScreen = FALSE;
  if (!m_bWasZoomed && m_rcBeforeFullScreen.isValid()) m_normal = m_rcBeforeFullScreen;
  // On X11 the manager drops full screen and maximises again in separate
  // steps, each reported; a window fixed in size on the way would not be
  // maximised. That window is settled once it is maximised again. A normal
  // window is put back at once (changeEvent), before the manager frames it
  // again.
  m_bModeSettling = m_bWasZoomed && X11WindowStack::Available();
  if (m_bWasZoomed)
    ShowMaximized();
  else
    showNormal();
  if (QWidget* pMenu = menuWidget()) pMenu->show();
  if (m_bModeSettling)
    SettleAfterFullScreen(kSettlePolls);
  else
    ApplySizeConstraints();
  QLOG("ui", "full screen off");
}

void CMainFrame::SettleAfterFullScreen(int nTriesLeft) {
  if (m_bDestroyed || m_bFullScreen || !m_bModeSettling) return;
  const auto self = static_cast<std::uint32_t>(winId());
  const bool bThere = !X11WindowStack::HasState(self, "_NET_WM_STATE_FULLSCREEN") &&
                      X11WindowStack::HasState(self, "_NET_WM_STATE_MAXIMIZED_HORZ") == (m_bWasZoomed != FALSE);
  if (!bThere && nTriesLeft > 0) {
    QTimer::singleShot(kSettlePollMs, this, [this, nTriesLeft] { SettleAfterFullScreen(nTriesLeft - 1); });
    return;
  }
  m_bModeSettling = false;
  if (!bThere) QLOG("ui", "window manager did not report the window back from full screen");
  if (!isMaximized() && !isFullScreen() && m_normal) {
    ApplyClientSize(m_normal->width(), m_normal->height());
    setGeometry(*m_normal);
  }
  ApplySizeConstraints();
}

// ---- activation ----------------------------------------------------------------

void CMainFrame::OnActivateApp(bool bActive) {
  if (bActive || !m_bFullScreen || m_bDestroyed) return;
  ToggleFullScreen();
  PlaceBehindActiveWindow(kActiveWindowPolls);
}

// The player goes right behind the window the user went to, when both keep
// the same place among windows kept above others; otherwise the manager's
// own stacking stands. The manager takes the player out of full screen and
// names the newly active window a little after the focus went; until both
// are done the stacking says nothing yet.
void CMainFrame::PlaceBehindActiveWindow(int nTriesLeft) {
  if (m_bDestroyed || m_bFullScreen || !X11WindowStack::Available()) return;
  const auto self = static_cast<std::uint32_t>(winId());
  const std::uint32_t active = X11WindowStack::ActiveWindow(self);
  if (active == 0 || active == self || X11WindowStack::HasState(self, "_NET_WM_STATE_FULLSCREEN") ||
      X11WindowStack::HasState(self, "_NET_WM_STATE_ABOVE") != (m_bWasTopmost != FALSE)) {
    if (nTriesLeft > 0)
      QTimer::singleShot(kActiveWindowPollMs, this, [this, nTriesLeft] { PlaceBehindActiveWindow(nTriesLeft - 1); });
    else
      QLOG("ui", "no other active window to go behind");
    return;
  }
  if (X11WindowStack::HasState(active, "_NET_WM_STATE_ABOVE") != (m_bWasTopmost != FALSE)) {
    QLOG("ui", "active window 0x%x is in another stacking band; not restacked", active);
    return;
  }
  // Managers raise the window they activate, which leaves the player behind
  // it already. A request is only for a player still in front: openbox, for
  // one, takes "below this sibling" as "to the bottom", which would put the
  // player further back than it is.
  const int selfPosition = X11WindowStack::StackingPosition(self);
  const int activePosition = X11WindowStack::StackingPosition(active);
  if (selfPosition >= 0 && activePosition >= 0 && selfPosition < activePosition) {
    QLOG("ui", "already behind active window 0x%x (%d places)", active, activePosition - selfPosition);
    return;
  }
  const bool bSent = X11WindowStack::RestackBelow(self, active);
  QLOG("ui", "restack below active window 0x%x %s", active, bSent ? "requested" : "could not be sent");
}

// ---- commands ----------------------------------------------------------------

bool CMainFrame::IsModeCommand(unsigned id) {
  return id == ID_VIEW_FULLSCREEN || id == ID_VIEW_FULLSCREEN_EXIT || id == ID_VIEW_ALWAYSONTOP;
}

bool CMainFrame::OnModeCommand(unsigned id) {
  switch (id) {
    case ID_VIEW_FULLSCREEN: ToggleFullScreen(); return true;
    case ID_VIEW_FULLSCREEN_EXIT:
      // Esc leaves full screen and closes the volume pop-up, each on its own.
      if (m_bFullScreen) ToggleFullScreen();
      if (QWidget* pPopup = VolumePopupWindow(); pPopup && pPopup->isVisible()) pPopup->hide();
      return true;
    case ID_VIEW_ALWAYSONTOP:
      if (!m_bFullScreen && m_config.m_bAlwaysOnTop) SetTopmost(!IsTopmost());
      return true;
    default: return false;
  }
}

bool CMainFrame::OnUpdateModeCommand(CCmdUI& ui) {
  switch (ui.m_nID) {
    case ID_VIEW_FULLSCREEN:
      ui.Enable(true);
      ui.SetCheck(m_bFullScreen != FALSE);
      ui.SetText(ResString(IDS_FULLSCREEN_ENTRY) + "\t" +
                 ResString(m_bFullScreen ? IDS_FULLSCREEN_KEY_LEAVE : IDS_FULLSCREEN_KEY_ENTER));
      return true;
    case ID_VIEW_ALWAYSONTOP:
      ui.Enable(!m_bFullScreen);
      ui.SetCheck(IsTopmost());
      return true;
    default: return false;
  }
}
