#include "ui/CMainFrame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "engine/AppMainWindow.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/Log.h"
#include "platform/base/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "ui/CPlayerSettings.h"
#include "ui/CPlayerView.h"
#include "ui/CSliderPreview.h"
#include "ui/CVideoSliderCtrl.h"
#include "ui/CVideoToolBar.h"

namespace {

constexpr int kMinTrackWidth = 200;
constexpr int kMinTrackHeight = 150;
constexpr int kCreateWidth = 400;
constexpr int kCreateHeight = 320;
// While the window manager has not framed a mapped window yet its margins
// read as zero; after this many checks 50 ms apart zero is taken as final.
constexpr int kMaxMarginChecks = 40;

constexpr QEvent::Type kOpenDroppedFileEvent = static_cast<QEvent::Type>(WM_OPEN_DROPPED_FILE);

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The prompt is the text before the first newline of the command's string.
QString PromptOf(unsigned id) {
  const std::string s = ResString(id);
  return QString::fromStdString(s.substr(0, s.find('\n')));
}

// The tooltip is the text after it.
QString TooltipOf(unsigned id) {
  const std::string s = ResString(id);
  const std::size_t nl = s.find('\n');
  return nl == std::string::npos ? QString() : QString::fromStdString(s.substr(nl + 1));
}

}  // namespace

CMainFrame::CMainFrame(CPlayerSettings& config, QWidget* pParent) : QMainWindow(pParent), m_config(config) {}

CMainFrame::~CMainFrame() { OnDestroy(); }

BOOL CMainFrame::LoadFrame(unsigned nIDResource) {
  if (m_bLoaded) return FALSE;
  m_bLoaded = true;

  // Style: caption or none, topmost, no sizing border until the view decides.
  Qt::WindowFlags flags = CaptionFlags(windowFlags() | Qt::Window);
  if (m_config.m_bAlwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowTitle(Text(LoadResString(IDS_APP_TITLE)));
  setContextMenuPolicy(Qt::NoContextMenu);  // no toolbar hide menu
  move(0, 0);
  resize(kCreateWidth, kCreateHeight);

  m_pView = new CPlayerView(m_config, this, this);
  setCentralWidget(m_pView);

  CreateActions(nIDResource);
  if (m_config.m_bToolBar && !CreateToolBar()) return FALSE;
  CreateVolumeControls();

  if (m_config.m_bStatusBar) {
    QStatusBar* pBar = statusBar();
    pBar->setSizeGripEnabled(false);
    auto makePane = [pBar](unsigned id) {
      auto* pLabel = new QLabel(Text(LoadResString(id)), pBar);
      pLabel->setAlignment(Qt::AlignCenter);
      pLabel->setMinimumWidth(pLabel->fontMetrics().horizontalAdvance(pLabel->text()));
      pBar->addPermanentWidget(pLabel);
      return pLabel;
    };
    m_pStatePane = makePane(ID_INDICATOR_STATE);
    m_pTimePane = makePane(ID_INDICATOR_TIME);
  }

  // Update handlers run whenever the event loop is about to wait.
  if (QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance())
    connect(pDispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CMainFrame::OnIdle);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { OnActivateApp(state == Qt::ApplicationActive); });

  ApplySizeConstraints();
  if (QLayout* pLayout = layout()) pLayout->activate();

  m_pDropTarget = std::make_unique<WYXUtlDragAndDropInjection<CMainFrame>>();
  m_pDropTarget->m_pHost = this;
  m_pDropTarget->Register(this);
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &CMainFrame::OnFocusWindowChanged);

  m_pView->OnInitialUpdate();
  return TRUE;
}

BOOL CMainFrame::CreateToolBar() {
  auto* pBar = new CVideoToolBar(*this);
  if (!pBar->LoadToolBar(IDR_PLAYER_TOOLBAR)) {
    delete pBar;
    return FALSE;
  }
  m_wndToolBar = pBar;
  addToolBar(Qt::TopToolBarArea, pBar);
  connect(pBar, &CVideoToolBar::SeekRequested, this, [this](int nPos, bool bFinal, bool bExact) {
    if (CPlayerView* pView = GetActiveView()) pView->SeekMovie(nPos, bFinal, bExact);
  });
  // Without caption and menu the window has nothing else to close it with.
  const bool bExit = !m_config.m_bTitleBar && !m_config.m_bMenu;
  pBar->HideButton(ID_APP_EXIT, !bExit);
  pBar->HideButton(ID_TOOLBAR_EXIT_SEP, !bExit);
  // Shown by the mixer check that follows, when there is a volume to control.
  pBar->HideButton(ID_VOLUME_SHOW);
  pBar->HideButton(ID_TOOLBAR_VOLUME_SEP);
  connect(pBar->GetSliderCtrl(), &CVideoSliderCtrl::Resized, this, &CMainFrame::UpdateNotifyThreshold);
  // Previews come from movies with pictures only.
  m_pSliderPreview = new CSliderPreview(
      pBar->GetSliderCtrl(),
      [this]() -> std::string {
        if (!m_pView || !m_pView->IsMovieOpen() || m_pView->m_wndMovie.IsAudioOnly()) return std::string();
        return m_pView->m_strMoviePath;
      },
      this);
  connect(pBar->GetSliderCtrl(), &CVideoSliderCtrl::Hovered, m_pSliderPreview, &CSliderPreview::OnHover);
  connect(pBar->GetSliderCtrl(), &CVideoSliderCtrl::HoverEnded, m_pSliderPreview, &CSliderPreview::OnHoverEnded);
  return TRUE;
}

void CMainFrame::CreateActions(unsigned nIDResource) {
  auto actionFor = [this](unsigned id) {
    QAction*& pAction = m_actions[id];
    if (!pAction) {
      pAction = new QAction(this);
      const QString prompt = PromptOf(id);
      if (!prompt.isEmpty()) pAction->setStatusTip(prompt);
      if (const QString tip = TooltipOf(id); !tip.isEmpty()) pAction->setToolTip(tip);
      connect(pAction, &QAction::triggered, this, [this, id] { RouteCommand(id); });
      addAction(pAction);  // keys work without a menu bar too
    }
    return pAction;
  };

  const std::span<const MenuResItem> menu = LoadMenuResource(nIDResource);
  for (const MenuResItem& item : menu)
    if (item.kind == MenuResItem::Item) actionFor(item.id)->setText(Text(item.text));

  // Toolbar-only commands get their action too (one per command id).
  for (unsigned id : LoadToolbarResource(IDR_PLAYER_TOOLBAR))
    if (id != ID_SEPARATOR && id != ID_TOOLBAR_SLIDER) actionFor(id);
  for (auto& [id, pAction] : m_actions)
    if (pAction->text().isEmpty()) pAction->setText(TooltipOf(id));

  std::map<unsigned, QList<QKeySequence>> keys;
  for (const AccelResItem& accel : LoadAccelResource(nIDResource))
    keys[accel.id] << QKeySequence(QString::fromLatin1(accel.key), QKeySequence::PortableText);
  for (auto& [id, list] : keys) {
    QAction* pAction = actionFor(id);
    pAction->setShortcuts(list);
    pAction->setShortcutContext(Qt::WindowShortcut);
  }

  if (m_config.m_bMenu) {
    std::size_t at = 0;
    AddMenuEntries(menu, at, nullptr, true);
    // The always-on-top entry exists only when the settings allow the mode.
    if (!m_config.m_bAlwaysOnTop) {
      const QList<QAction*> top = menuBar()->actions();
      if (top.size() > 1 && top[1]->menu()) top[1]->menu()->removeAction(m_actions[ID_VIEW_ALWAYSONTOP]);
    }
  }
}

// Adds the entries from `at` on to pMenu up to the End that closes its level,
// or, with no pMenu, the popups of the whole resource to the menu bar. Only
// the bar's own volume submenu is remembered: context menus are short-lived.
void CMainFrame::AddMenuEntries(std::span<const MenuResItem> items, std::size_t& at, QMenu* pMenu, bool bMenuBar) {
  while (at < items.size()) {
    const MenuResItem& item = items[at++];
    switch (item.kind) {
      case MenuResItem::Popup: {
        QMenu* pSub = pMenu ? pMenu->addMenu(Text(item.text)) : menuBar()->addMenu(Text(item.text));
        connect(pSub, &QMenu::aboutToShow, this, [this, pSub] { UpdateMenu(pSub); });
        AddMenuEntries(items, at, pSub, bMenuBar);
        if (bMenuBar && pMenu && !m_pVolumeMenu && pSub->actions().size() > 0 &&
            pSub->actions().front() == GetCommandAction(ID_VOLUME_UP))
          m_pVolumeMenu = pSub;
        break;
      }
      case MenuResItem::Item:
        if (pMenu) pMenu->addAction(GetCommandAction(item.id));
        break;
      case MenuResItem::Separator:
        if (pMenu) pMenu->addSeparator();
        break;
      case MenuResItem::End:
        if (pMenu) return;
        break;
    }
  }
}

QMenu* CMainFrame::BuildPopupMenu(unsigned nIDResource, int nSubMenu, QWidget* pParent) {
  const std::span<const MenuResItem> items = LoadMenuResource(nIDResource);
  // Find the nSubMenu-th top-level popup.
  int depth = 0, index = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind == MenuResItem::Popup) {
      if (depth == 0 && ++index == nSubMenu) {
        auto* pMenu = new QMenu(Text(items[i].text), pParent);
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] { UpdateMenu(pMenu); });
        std::size_t at = i + 1;
        AddMenuEntries(items, at, pMenu, false);
        return pMenu;
      }
      ++depth;
    } else if (items[i].kind == MenuResItem::End) {
      --depth;
    }
  }
  return nullptr;
}

QAction* CMainFrame::GetCommandAction(unsigned id) const {
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::SetAppCommand(unsigned id, std::function<void()> handler) { m_appCommands[id] = std::move(handler); }

// ---- routing -------------------------------------------------------------

// The view's update handler first, then the frame's. An entry nobody updates
// is enabled when somebody carries out its command; a submenu's entry is
// enabled as long as no handler greys it.
void CMainFrame::RunUpdateHandlers(CCmdUI& ui) {
  if (m_pView && m_pView->OnUpdateCommand(ui)) return;
  if (OnUpdateCommand(ui)) return;
  ui.Enable(ui.m_pSubMenu || (m_pView && m_pView->HasCommand(ui.m_nID)) || HasCommand(ui.m_nID));
}

bool CMainFrame::RouteCommand(unsigned id) {
  CCmdUI ui(id);
  RunUpdateHandlers(ui);
  if (!ui.m_bEnabled) return false;
  if (m_pView && m_pView->OnCommand(id)) return true;
  return OnCommand(id);
}

bool CMainFrame::HasCommand(unsigned id) const {
  switch (id) {
    case ID_VOLUME_UP:
    case ID_VOLUME_DOWN:
    case ID_VOLUME_MUTE:
    case ID_VOLUME_SHOW: return true;
    default: return id == ID_APP_EXIT || IsModeCommand(id) || m_appCommands.count(id) != 0;
  }
}

bool CMainFrame::OnCommand(unsigned id) {
  if (id == ID_APP_EXIT) {
    // The same way as the close button, so the destroy-time work runs.
    close();
    return true;
  }
  if (OnModeCommand(id)) return true;
  if (OnVolumeCommand(id)) return true;
  const auto it = m_appCommands.find(id);
  if (it != m_appCommands.end() && it->second) {
    it->second();
    return true;
  }
  return false;
}

bool CMainFrame::OnUpdateCommand(CCmdUI& ui) { return OnUpdateVolumeCommand(ui) || OnUpdateModeCommand(ui); }

void CMainFrame::UpdateAction(unsigned id, QAction* pAction) {
  CCmdUI ui(id);
  RunUpdateHandlers(ui);
  if (pAction->isEnabled() != ui.m_bEnabled) pAction->setEnabled(ui.m_bEnabled);
  if (ui.m_bChecked) {
    if (!pAction->isCheckable()) pAction->setCheckable(true);
    if (pAction->isChecked() != *ui.m_bChecked) pAction->setChecked(*ui.m_bChecked);
  }
  if (ui.m_strText) {
    const QString text = QString::fromStdString(*ui.m_strText);
    if (pAction->text() != text) pAction->setText(text);
  }
}

void CMainFrame::UpdateMenu(QMenu* pMenu) {
  for (QAction* pAction : pMenu->actions()) {
    if (QMenu* pSub = pAction->menu()) {
      const QList<QAction*> subActions = pSub->actions();
      unsigned firstId = 0;
      for (const auto& [id, a] : m_actions)
        if (!subActions.isEmpty() && a == subActions.front()) firstId = id;
      CCmdUI ui(firstId, pSub);
      RunUpdateHandlers(ui);
      pAction->setEnabled(ui.m_bEnabled);
      continue;
    }
    for (const auto& [id, a] : m_actions)
      if (a == pAction) UpdateAction(id, pAction);
  }
}

void CMainFrame::UpdateCommandUI() {
  if (m_bInUpdate || m_bDestroyed) return;
  m_bInUpdate = true;
  for (const auto& [id, pAction] : m_actions) UpdateAction(id, pAction);
  if (m_pVolumeMenu) {
    CCmdUI ui(ID_VOLUME_UP, m_pVolumeMenu);
    RunUpdateHandlers(ui);
    m_pVolumeMenu->menuAction()->setEnabled(ui.m_bEnabled);
  }
  if (m_pStatePane) {
    const QString text = QString::fromStdString(StatePaneText());
    if (m_pStatePane->text() != text) m_pStatePane->setText(text);
  }
  if (m_pTimePane) {
    const QString text = QString::fromStdString(TimePaneText());
    if (m_pTimePane->text() != text) m_pTimePane->setText(text);
    // What the pane says once the speed changed: the desktop tests read it.
    const float speed = m_pView ? m_pView->Speed() : 1.0f;
    if (speed != m_fPaneSpeed) {
      m_fPaneSpeed = speed;
      QLOG("ui", "time pane at speed %g: %s", static_cast<double>(speed), text.toUtf8().constData());
    }
  }
  m_bInUpdate = false;
}

void CMainFrame::OnIdle() {
  if (m_bLoaded) UpdateCommandUI();
}

// ---- view operations ---------------------------------------------------

void CMainFrame::SetMovieLength(int ms) {
  m_nLength = ms;
  // A preview of the movie that went must not stay.
  if (m_pSliderPreview) m_pSliderPreview->OnHoverEnded();
  if (!m_wndToolBar) return;
  m_wndToolBar->GetSliderCtrl()->SetRange(0, std::max(ms, 0));
  // A movie of another length but the same picture size leaves the frame's
  // size alone, and the threshold must follow all the same.
  UpdateNotifyThreshold();
}

void CMainFrame::SetMoviePosition(int ms) {
  m_nPosition = ms;
  CVideoSliderCtrl* pSlider = m_wndToolBar ? m_wndToolBar->GetSliderCtrl() : nullptr;
  // The thumb the user holds stays under the pointer; the release seeks.
  if (pSlider && !pSlider->isSliderDown()) pSlider->SetPos(ms);
}

// Milliseconds of movie per pixel of thumb travel: the movie window notifies
// positions no more often than the thumb can show them.
void CMainFrame::UpdateNotifyThreshold() {
  if (!m_pView || !m_wndToolBar) return;
  const CVideoSliderCtrl* pSlider = m_wndToolBar->GetSliderCtrl();
  const QRect channel = pSlider->GetChannelRect();
  const int travel = channel.width() - pSlider->GetThumbRect().width();
  m_pView->m_wndMovie.SetNotifyThreshold(static_cast<float>(m_nLength) / static_cast<float>(travel));
  if (LogEnabled() && pSlider->isVisible()) {
    const QPoint left = pSlider->mapTo(this, channel.topLeft());
    QLOG("ui", "slider channel x %d..%d y %d in the window; %d ms over %d pixels", left.x(),
         left.x() + channel.width() - 1, left.y() + channel.height() / 2, m_nLength, travel);
  }
}

void CMainFrame::SetPlayState(int state) {
  m_nPlayState = state;
  if (m_bLoaded) UpdateCommandUI();
}

std::string CMainFrame::PlayStateText(int state) {
  switch (state) {
    case PLAY_STATE_OPENING: return ResString(IDS_PLAY_STATE_OPENING);
    case PLAY_STATE_STOPPED: return ResString(IDS_PLAY_STATE_STOPPED);
    case PLAY_STATE_PAUSED: return ResString(IDS_PLAY_STATE_PAUSED);
    case PLAY_STATE_PLAYING: return ResString(IDS_PLAY_STATE_PLAYING);
    case PLAY_STATE_SEEKING: return ResString(IDS_PLAY_STATE_SEEKING);
    default: return std::string();
  }
}

std::string CMainFrame::TimeText(int position, int length, float speed) {
  if (length < 0) return std::string();
  // No hours field: 75 minutes show as 75:00.
  std::string text = FormatPrintf("%02d:%02d/%02d:%02d", position / 1000 / 60, (position / 1000) % 60,
                                  length / 1000 / 60, (length / 1000) % 60);
  if (speed != 1.0f) text += FormatPrintf(LoadResString(IDS_TIME_SPEED), FormatPrintf("%g", speed).c_str());
  return text;
}

std::string CMainFrame::StatePaneText() const { return PlayStateText(m_nPlayState); }

std::string CMainFrame::TimePaneText() const {
  return TimeText(m_nPosition, m_nLength, m_pView ? m_pView->Speed() : 1.0f);
}

// ---- drop target ---------------------------------------------------------

bool CMainFrame::IsMovieFileName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view whole(path);
  const std::string_view ext = dot == std::string::npos ? whole : whole.substr(dot + 1);
  return EqualsNoCase(ext, "avi");
}

std::vector<std::string> CMainFrame::DroppedMovieFiles(const QMimeData* pData) {
  std::vector<std::string> files;
  if (!pData || !pData->hasUrls()) return files;
  for (const QUrl& url : pData->urls()) {
    if (!url.isLocalFile()) continue;
    std::string path = url.toLocalFile().toStdString();
    if (IsMovieFileName(path)) files.push_back(std::move(path));
  }
  return files;
}

bool CMainFrame::IsBusyWithPopup() const {
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
  return m_pLastActivePopup && m_pLastActivePopup->isVisible();
}

// Keeps the frame's own window that was active last, as long as it was not
// the frame: deactivating the application (a drag from another program)
// leaves it as it was.
void CMainFrame::OnFocusWindowChanged(QWindow* pWindow) {
  if (!pWindow) return;
  if (pWindow == windowHandle()) {
    m_pLastActivePopup = nullptr;
    return;
  }
  for (QWidget* pTop : QApplication::topLevelWidgets()) {
    if (pTop->windowHandle() != pWindow) continue;
    for (QWidget* p = pTop->parentWidget(); p; p = p->parentWidget())
      if (p == this) m_pLastActivePopup = pTop;
  }
}

Qt::DropAction CMainFrame::OnTargetDragEnter(const QMimeData* pData, Qt::KeyboardModifiers, const QPoint&) {
  // Worked out when the drag enters, then repeated for every move.
  if (m_pDropTarget && m_pDropTarget->m_bEffectValid) return m_pDropTarget->m_dwLastEffect;
  if (IsBusyWithPopup()) return Qt::IgnoreAction;
  return DroppedMovieFiles(pData).empty() ? Qt::IgnoreAction : Qt::CopyAction;
}

Qt::DropAction CMainFrame::OnTargetDragOver(const QMimeData* pData, Qt::KeyboardModifiers keys, const QPoint& pt) {
  return OnTargetDragEnter(pData, keys, pt);
}

// The movie opens from the posted event, once the drag has finished.
BOOL CMainFrame::OnTargetDrop(const QMimeData* pData, Qt::DropAction, const QPoint&) {
  const std::vector<std::string> files = DroppedMovieFiles(pData);
  if (!files.empty()) {
    m_strDroppedFile = files.front();
    QCoreApplication::postEvent(this, new QEvent(kOpenDroppedFileEvent));
    QLOG("ui", "dropped: %s", m_strDroppedFile.c_str());
  }
  return TRUE;
}

// ---- events --------------------------------------------------------------

bool CMainFrame::event(QEvent* pEvent) {
  if (pEvent->type() == MixerChangeEvent::kType) return true;  // the speaker image catches up at idle time
  if (pEvent->type() == kOpenDroppedFileEvent) {
    if (m_pView) m_pView->ReplaceMovie(m_strDroppedFile);
    return true;
  }
  return QMainWindow::event(pEvent);
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
  OnDestroy();
  pEvent->accept();
}

void CMainFrame::OnDestroy() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  DestroyVolumeControls();
  if (m_pView) m_pView->OnDestroy();
}

void CMainFrame::resizeEvent(QResizeEvent* pEvent) {
  QMainWindow::resizeEvent(pEvent);
  if (m_pView) m_pView->FitMovieWindow();
  UpdateNotifyThreshold();
  CheckFrameMargins();
}

void CMainFrame::moveEvent(QMoveEvent* pEvent) {
  QMainWindow::moveEvent(pEvent);
  CheckFrameMargins();
}

void CMainFrame::showEvent(QShowEvent* pEvent) {
  QMainWindow::showEvent(pEvent);
  // The native window exists now and is not mapped yet: the manager sees
  // the request before it frames the window.
  AskForThinFrame();
  CheckFrameMargins();
}

void CMainFrame::changeEvent(QEvent* pEvent) {
  QMainWindow::changeEvent(pEvent);
  if (pEvent->type() != QEvent::WindowStateChange) return;
  // Between full screen and a window the manager passes through states
  // nobody asked for; the mode code settles the window itself.
  if (m_bFullScreen || m_bModeSettling) return;
  const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(pEvent)->oldState();
  const Qt::WindowStates big = Qt::WindowMaximized | Qt::WindowFullScreen;
  // The window manager's idea of the normal rectangle does not survive the
  // size hints changing on the way; keep our own.
  // The frame differs between the states, so the client size is kept.
  // Qt notes the rectangle before asking for the new state; a platform that
  // resizes at once has already moved geometry() on.
  if (!(old & big) && (windowState() & big)) {
    m_normal = normalGeometry();
    m_normalMargins = WindowManagerMargins();
    if (m_normalMargins->isNull()) m_normalMargins.reset();  // not framed yet (started maximised)
  }
  ApplySizeConstraints();
  if ((old & big) && !(windowState() & big) && m_normal && isVisible()) {
    ApplyClientSize(m_normal->width(), m_normal->height());
    setGeometry(*m_normal);
  }
}

// ---- geometry ------------------------------------------------------------

QMargins CMainFrame::WindowManagerMargins() const {
  const QRect f = frameGeometry();
  const QRect g = geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

QMargins CMainFrame::NormalWindowManagerMargins() const {
  if ((isMaximized() || isFullScreen()) && m_normalMargins) return *m_normalMargins;
  return WindowManagerMargins();
}

RECT CMainFrame::GetWindowRect() const {
  const QRect f = frameGeometry();
  return RECT{f.left(), f.top(), f.left() + f.width(), f.top() + f.height()};
}

RECT CMainFrame::GetNormalRect() const {
  if (!(isMaximized() || isFullScreen()) || !m_normal) return GetWindowRect();
  const QRect r = m_normal->marginsAdded(NormalWindowManagerMargins());
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

RECT CMainFrame::GetWorkArea() const {
  QScreen* pScreen = screen();
  if (!pScreen) pScreen = QGuiApplication::primaryScreen();
  const QRect a = pScreen ? pScreen->availableGeometry() : QRect(0, 0, 1024, 768);
  return RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

void CMainFrame::SetWindowRect(const RECT& rc) {
  if (isFullScreen() || m_bFullScreen) return;
  const QMargins m = WindowManagerMargins();
  if (isMaximized()) {
    // The rectangle restoring comes back to, with the frame of a normal window.
    const QMargins n = NormalWindowManagerMargins();
    m_normal = QRect(rc.left + n.left(), rc.top + n.top(), rc.right - rc.left - n.left() - n.right(),
                     rc.bottom - rc.top - n.top() - n.bottom());
    return;
  }
  ApplyClientSize(rc.right - rc.left - m.left() - m.right(), rc.bottom - rc.top - m.top() - m.bottom());
  move(rc.left, rc.top);  // a window's position is that of its frame
}

void CMainFrame::SetPlacementWhenMapped(const RECT& rc) {
  m_placementWhenMapped = rc;
  m_bCentreWhenMapped = false;
}

void CMainFrame::CenterWindow() {
  const RECT wa = GetWorkArea();
  const RECT r = GetWindowRect();
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int left = wa.left + (wa.right - wa.left - w) / 2;
  const int top = wa.top + (wa.bottom - wa.top - h) / 2;
  SetWindowRect(RECT{left, top, left + w, top + h});
  if (!m_bMarginsKnown) m_bCentreWhenMapped = true;
}

void CMainFrame::SetSizable(bool bSizable) {
  m_bSizable = bSizable;
  ApplySizeConstraints();
}

void CMainFrame::ApplyClientSize(int cx, int cy) {
  const QMargins m = WindowManagerMargins();
  cx = std::max(cx, kMinTrackWidth - m.left() - m.right());
  cy = std::max(cy, kMinTrackHeight - m.top() - m.bottom());
  m_clientSize = QSize(cx, cy);
  if (!m_bSizable && !isMaximized() && !isFullScreen() && !m_bFullScreen)
    setFixedSize(m_clientSize);
  else
    resize(m_clientSize);
}

void CMainFrame::ApplySizeConstraints() {
  const QMargins m = WindowManagerMargins();
  const QSize minimum(kMinTrackWidth - m.left() - m.right(), kMinTrackHeight - m.top() - m.bottom());
  // Window managers refuse to maximise a window of fixed size.
  if (m_bSizable || isMaximized() || isFullScreen() || m_bFullScreen || !m_clientSize.isValid()) {
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(minimum);
  } else {
    setFixedSize(m_clientSize);
  }
}

void CMainFrame::ShowMaximized() { MaximizeWindow(this); }

void CMainFrame::CheckFrameMargins() {
  if (m_bMarginsKnown || !isVisible()) return;
  const bool bFramed = !WindowManagerMargins().isNull();
  if (bFramed || !ExpectsManagerFrame() || ++m_nMarginChecks > kMaxMarginChecks) {
    m_bMarginsKnown = true;
    OnFrameMarginsKnown();
    if (m_bFullScreenWhenFramed) {
      m_bFullScreenWhenFramed = false;
      if (!m_bFullScreen) EnterFullScreen();
    }
    return;
  }
  if (m_bMarginTimerPending) return;
  m_bMarginTimerPending = true;
  QTimer::singleShot(50, this, [this] {
    m_bMarginTimerPending = false;
    CheckFrameMargins();
  });
}

// Rectangles given while the window manager's frame was unknown counted it
// as zero; now that it is known they are applied again.
void CMainFrame::OnFrameMarginsKnown() {
  if (WindowManagerMargins().isNull() || isMaximized() || isFullScreen()) {
    m_placementWhenMapped.reset();
    m_bCentreWhenMapped = false;
    return;
  }
  ApplySizeConstraints();
  if (m_placementWhenMapped) {
    SetWindowRect(*m_placementWhenMapped);
  } else {
    if (m_pView) m_pView->FitFrameToMovie();
    if (m_bCentreWhenMapped) CenterWindow();
  }
  m_placementWhenMapped.reset();
  m_bCentreWhenMapped = false;
}
