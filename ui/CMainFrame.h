// The player's top-level window: menu, accelerators, transport toolbar with
// the position slider, status bar and the player view as its only pane; the
// drop target for movie files. The view reports length, position and play
// state through SetMovieLength, SetMoviePosition and SetPlayState.
//
// Window rectangles handed in and out (GetWindowRect, SetWindowRect) are the
// outer rectangle the user sees, window-manager frame included. Before the
// window is first mapped the manager's frame is unknown and counted as zero;
// once it is known, a rectangle given before is applied again (see
// OnFrameMarginsKnown).
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "res/CommandTable.h"
#include "ui/CCmdUI.h"
#include "ui/WYXUtlDragAndDropInjection.h"
#include "volume/CVolumeCtrlDlg.h"
#include "volume/MixerChangeEvent.h"
#include "volume/WYXAudioMixerLines.h"

struct CPlayerSettings;
class CPlayerView;
class CSliderPreview;
class CVideoToolBar;
class QAction;
class QIcon;
class QLabel;
class QMenu;
class QMimeData;
class QStatusBar;
class QToolBar;
class QWindow;

// Play-state codes of the state pane.
constexpr int PLAY_STATE_NONE = 0;
constexpr int PLAY_STATE_OPENING = 1;
constexpr int PLAY_STATE_STOPPED = 2;
constexpr int PLAY_STATE_PAUSED = 3;
constexpr int PLAY_STATE_PLAYING = 4;
constexpr int PLAY_STATE_SEEKING = 5;

// Posted by the frame to itself after a file drop; opens m_strDroppedFile.
constexpr int WM_OPEN_DROPPED_FILE = 1035;

// The X11 window class (instance and class) of the main window.
inline constexpr char kPlayerWindowClass[] = "PLAYER_CLASS_ACA86486_87EF_4138_BBF8_2ED4341A0DBD";

class CMainFrame : public QMainWindow, public CCmdTarget {
  Q_OBJECT

 public:
  // The settings must outlive the frame; they are fixed before it is created
  // (only m_bRepeat and m_bDeleteOnClose change later, through the view).
  explicit CMainFrame(CPlayerSettings& config, QWidget* pParent = nullptr);
  ~CMainFrame() override;

  // Builds the window from the menu and accelerator resources: style, view,
  // status bar, menu edits, then the view's first update. FALSE on failure.
  BOOL LoadFrame(unsigned nIDResource);

  CPlayerSettings& Config() { return m_config; }
  CPlayerView* GetActiveView() const { return m_pView; }

  // ---- for the view ----
  void SetMovieLength(int ms);
  void SetMoviePosition(int ms);
  void SetPlayState(int state);

  // ---- full screen and always on top (CMainFrame_fullscreen.cpp) ----
  // Enters full screen when off, leaves when on. A window not yet shown is
  // shown first, and enters once the window manager has framed it, so that
  // leaving returns to the rectangle start-up gave it.
  void ToggleFullScreen();
  // Keeps the window above others or lets it go; the current state is read
  // from the window each time.
  void SetTopmost(bool bOn);
  bool IsTopmost() const;
  // The application lost (false) or gained activation: losing it leaves
  // full screen and puts the frame right behind the window now active.
  void OnActivateApp(bool bActive);

  // ---- commands ----
  QAction* GetCommandAction(unsigned id) const;
  // Runs a command through the route view, frame, application; refused when
  // its update handler disables it at this moment.
  bool RouteCommand(unsigned id);
  // Runs every update handler now (also the status panes).
  void UpdateCommandUI();
  // Handlers of the application (About, ...), last in the route.
  void SetAppCommand(unsigned id, std::function<void()> handler);
  // A menu built from the command actions (shared with the main menu, so
  // the same update rules apply); pIndex: submenu position in the resource,
  // or -1 for the whole menu bar's popups.
  QMenu* BuildPopupMenu(unsigned nIDResource, int nSubMenu, QWidget* pParent);

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(CCmdUI& ui) override;
  bool HasCommand(unsigned id) const override;

  // ---- window geometry (outer rectangles, screen coordinates) ----
  RECT GetWindowRect() const;
  // The rectangle of the window when it is neither maximised nor full
  // screen (what restoring gives); the window rectangle otherwise.
  RECT GetNormalRect() const;
  void SetWindowRect(const RECT& rc);
  // Asks for the rectangle to be applied again once the window manager's
  // frame is known (start-up placement).
  void SetPlacementWhenMapped(const RECT& rc);
  RECT GetWorkArea() const;
  // Centres the window over the work area; again once the frame is known
  // unless the window was placed otherwise in between.
  void CenterWindow();
  // A user-resizable window (sizing border) or a fixed-size one.
  void SetSizable(bool bSizable);
  bool IsSizable() const { return m_bSizable; }
  // Space the window manager adds around the client area (0 until mapped).
  QMargins WindowManagerMargins() const;
  // The same for the window as restoring gives it (while maximised, the
  // frame it had before, when known).
  QMargins NormalWindowManagerMargins() const;
  // Maximise; a fixed size is lifted while maximised.
  void ShowMaximized();

  // ---- drop target host ----
  Qt::DropAction OnTargetDragEnter(const QMimeData* pData, Qt::KeyboardModifiers keys, const QPoint& pt);
  Qt::DropAction OnTargetDragOver(const QMimeData* pData, Qt::KeyboardModifiers keys, const QPoint& pt);
  BOOL OnTargetDrop(const QMimeData* pData, Qt::DropAction effect, const QPoint& pt);
  // A dialog or pop-up of the frame (the Open dialog, the About box, the
  // volume pop-up, a menu) is up or was the last one active.
  bool IsBusyWithPopup() const;
  // The dropped local files that pass the movie name filter, in order.
  static std::vector<std::string> DroppedMovieFiles(const QMimeData* pData);
  // The text after the last dot of the whole path, in any case, is "avi".
  static bool IsMovieFileName(const std::string& path);

  // Texts of the panes.
  static std::string PlayStateText(int state);
  // A speed other than 1 follows the times (" ×1.5").
  static std::string TimeText(int position, int length, float speed = 1.0f);
  std::string StatePaneText() const;
  std::string TimePaneText() const;

  // ---- volume (CMainFrame_volume.cpp) ----
  // Which of the four speaker images stands for this state: 0 struck
  // through, 1 to 3 waves.
  static int VolumeImageIndex(bool bMute, DWORD volume, DWORD min, DWORD max);
  // The volume button and its separator, shown once the mixer check passed.
  void ShowVolumeButton(bool bShow);
  bool IsVolumeButtonShown() const { return m_bVolumeButtonShown; }
  // The speaker image the volume button shows now (-1 before the first update).
  int VolumeImageShown() const { return m_nVolumeImageShown; }

  std::string m_strDroppedFile;
  BOOL m_bFullScreen = FALSE;
  // The window's state when full screen began, for the return.
  BOOL m_bWasZoomed = FALSE;
  BOOL m_bWasTopmost = FALSE;
  BOOL m_bWasSizable = FALSE;
  int m_nPlayState = PLAY_STATE_NONE;
  int m_nPosition = 0;
  int m_nLength = -1;
  // The transport toolbar with the slider; null when the settings leave it out.
  CVideoToolBar* m_wndToolBar = nullptr;
  // The picture preview over the slider; null without the toolbar.
  CSliderPreview* m_pSliderPreview = nullptr;
  std::unique_ptr<WYXUtlDragAndDropInjection<CMainFrame>> m_pDropTarget;
  // Index of the first speaker image; -1 when there are none.
  int m_nVolumeImageBase = 0;
  // The volume pop-up; created hidden when the mixer check passes.
  std::unique_ptr<CVolumeCtrlDlg> m_wndVolumeDlg;
  // Receives the mixer's change messages (the frame has no use for them: its
  // speaker image catches up at idle time). Declared before m_mixer, which
  // must be closed before it goes.
  QtMixerWindow m_mixerWindow{this};
  WYXAudioMixerLines m_mixer;
  DWORD m_nVolumeMin = 0xFFFFFFFF;
  DWORD m_nVolumeMax = 0xFFFFFFFF;

 protected:
  bool event(QEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

 private:
  void CreateActions(unsigned nIDResource);
  BOOL CreateToolBar();
  void UpdateNotifyThreshold();
  void OnFocusWindowChanged(QWindow* pWindow);
  void AddMenuEntries(std::span<const MenuResItem> items, std::size_t& at, QMenu* pMenu, bool bMenuBar);
  void RunUpdateHandlers(CCmdUI& ui);
  void UpdateMenu(QMenu* pMenu);
  void UpdateAction(unsigned id, QAction* pAction);
  void OnIdle();
  void OnDestroy();
  void ApplyClientSize(int cx, int cy);
  void ApplySizeConstraints();
  void CheckFrameMargins();
  void OnFrameMarginsKnown();
  // Volume: the mixer check of start-up, commands, update handlers.
  void CreateVolumeControls();
  void DestroyVolumeControls();
  bool OnVolumeCommand(unsigned id);
  bool OnUpdateVolumeCommand(CCmdUI& ui);
  void UpdateVolumeImage();
  // With the log on: where the speaker button is, each time it moved.
  void LogVolumeButtonPlace();

  // Full screen and always on top (CMainFrame_fullscreen.cpp).
  bool OnModeCommand(unsigned id);
  bool OnUpdateModeCommand(CCmdUI& ui);
  static bool IsModeCommand(unsigned id);
  void EnterFullScreen();
  void LeaveFullScreen();
  void SetBarsVisible(bool bVisible);
  void SetFrameFlags(Qt::WindowFlags flags);
  // The window's flags for its caption setting: a caption, or none with a
  // thin frame (asked of the window manager by AskForThinFrame).
  Qt::WindowFlags CaptionFlags(Qt::WindowFlags flags) const;
  void AskForThinFrame();
  // The window manager is expected to put a frame around the window.
  bool ExpectsManagerFrame() const;
  void PlaceBehindActiveWindow(int nTriesLeft);
  void SettleAfterFullScreen(int nTriesLeft);
  QToolBar* ToolBarWindow() const;
  QStatusBar* StatusBarWindow() const;
  QWidget* VolumePopupWindow() const;

  CPlayerSettings& m_config;
  CPlayerView* m_pView = nullptr;
  QLabel* m_pStatePane = nullptr;
  QLabel* m_pTimePane = nullptr;
  float m_fPaneSpeed = 1.0f;  // the speed the time pane last showed
  std::map<unsigned, QAction*> m_actions;
  std::map<unsigned, std::function<void()>> m_appCommands;
  QMenu* m_pVolumeMenu = nullptr;  // the 音量 submenu of the menu bar
  bool m_bLoaded = false;
  bool m_bDestroyed = false;
  bool m_bInUpdate = false;
  bool m_bSizable = false;
  bool m_bMarginsKnown = false;
  bool m_bThinFrame = false;  // a caption-less frame was asked of the manager
  int m_nMarginChecks = 0;
  bool m_bMarginTimerPending = false;
  bool m_bCentreWhenMapped = false;
  std::optional<RECT> m_placementWhenMapped;
  QPointer<QWidget> m_pLastActivePopup;     // an owned window active after the frame
  std::optional<QRect> m_normal;            // client rectangle before maximising, or as fitted since
  std::optional<QMargins> m_normalMargins;  // the window manager's frame before maximising
  QSize m_clientSize;                       // fixed client size while not sizable
  bool m_bFullScreenWhenFramed = false;     // start-up's full screen, waiting for the manager's frame
  bool m_bModeSettling = false;             // the manager is still taking the window out of full screen
  QRect m_rcBeforeFullScreen;               // client rectangle of a window not maximised when full screen began
  bool m_bVolumeButtonShown = false;
  int m_nVolumeImageShown = -1;
  QRect m_rcVolumeButtonLogged;
  std::vector<QIcon> m_volumeIcons;
};
