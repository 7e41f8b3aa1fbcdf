/*
 * Hosts the movie window inside the main frame: it opens and closes movies, sizes the frame around
 * the movie, carries out the player commands and turns the movie's position and state
 * notifications into the frame's play state. OnInitialUpdate must run first, since m_bInitialized
 * gates the movie window's fitting, the extras check and the logo painting. The view shares the
 * command-line settings with the frame and writes back to them (repeat, delete on close). A seek
 * requested during playback sets m_bSeekPending, which keeps the seek commands disabled until a
 * play, pause, stop or state notification clears it. The one start-up file marked for deletion is
 * tracked by its identity and released at most once, when that file is closed or the view is
 * destroyed.
 */
#include "ui/CPlayerView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/AppMainWindow.h"
#include "platform/base/Log.h"
#include "platform/base/MessageBox.h"
#include "res/BitmapResource.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "ui/CLongFileDialog.h"
#include "ui/CMainFrame.h"
#include "ui/CPlayerSettings.h"

namespace {

// Path length handed to the open dialog.
constexpr int kOpenMaxPath = 260;
// Floors for the fitted frame, so a small or absent movie still gets a usable window.
constexpr int kMinFrameWidth = 400;
constexpr int kMinFrameHeight = 320;
// Rewind and forward move by this many milliseconds.
constexpr int kSeekStepMs = 1000;
// A stop notification may overtake the worker's last playing state.
constexpr int kStopWaitRounds = 10;
// With 10 rounds, a stop notification waits at most 250 ms on the GUI thread.
constexpr auto kStopWaitStep = std::chrono::milliseconds(25);

// Anything that is not a regular file, and any error, counts as size 0, so such a path never
// brings the large-file warning; the error_code overloads do not throw.
long long FileSize(const char* path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::is_regular_file(p, ec)) return 0;
  const auto size = std::filesystem::file_size(p, ec);
  return ec ? 0 : static_cast<long long>(size);
}

// "/a/b.avi" gives "b.avi"; a name without '/' is returned whole, and a trailing '/' gives an
// empty name.
std::string FilePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Remembered for the whole process and shared by every view, so the open dialog starts on the
// filter chosen last.
int CPlayerView::s_nFilterIndex = 0;

CPlayerView::CPlayerView(CPlayerSettings& config, CMainFrame* pFrame, QWidget* pParent)
    : QWidget(pParent), m_wndMovie(nullptr), m_config(config), m_pFrame(pFrame) {
  // These defaults last only until OnInitialUpdate, which replaces the whole option set.
  m_wndMovie.SetOptions(MOVIE_OPT_AUTOPLAY | MOVIE_OPT_DRAG_MAIN_WINDOW);
  m_wndMovie.SetSeekRefreshDelay(500);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the logo painting covers everything
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(0, 0);
}

// OnDestroy guards itself with m_bDestroyed, so an earlier explicit call is not repeated here.
CPlayerView::~CPlayerView() { OnDestroy(); }

void CPlayerView::OnInitialUpdate() {
  // Runs once; a second call does nothing.
  if (m_bInitialized) return;
  m_wndMovie.CreateMovieWindow(this);
  m_wndMovie.hide();
  if (m_pFrame) m_pFrame->SetPlayState(PLAY_STATE_NONE);

  // The two notify options make the movie send the position and state events that OnMovieNotify
  // handles; dragging is kept only when m_bClickDrag is set.
  DWORD options = MOVIE_OPT_NOTIFY_POSITION | MOVIE_OPT_NOTIFY_STATE;
  if (m_config.m_bExitAtEnd) options |= MOVIE_OPT_CLOSE_AT_END;
  if (m_config.m_bRepeat) options |= MOVIE_OPT_REPEAT;
  if (m_config.m_bClickDrag) options |= MOVIE_OPT_DRAG_MAIN_WINDOW;
  if (m_config.m_bAutoPlay) options |= MOVIE_OPT_AUTOPLAY;
  if (m_config.m_bStayAtEnd) options |= MOVIE_OPT_HOLD_LAST_FRAME;
  m_wndMovie.SetOptions(options);
  m_wndMovie.SetBackColour(m_config.m_crBackground);

  const std::span<const unsigned char> bmp = LoadBitmapResource(IDB_PLAYER_LOGO);
  // A logo that fails to load leaves m_logo null, and IsLogoShown then never paints it.
  if (!bmp.empty() && m_logo.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP")) {
    m_nLogoWidth = m_logo.width();
    m_nLogoHeight = m_logo.height();
    if (m_logo.depth() <= 8) m_wndMovie.SetUsePalette(true);
  }

  // Set before the fit, which relies on the movie window existing.
  m_bInitialized = TRUE;
  FitFrameToMovie();
  update();
}

// ---- frame fitting -------------------------------------------------------

// What the frame adds around the view inside its window-manager frame (menu,
// status bar, view border), measured once from the activated layout.
void CPlayerView::MeasureFrameExtras() {
  // An extra already measured is kept here; only CheckFrameExtras replaces it.
  if (!m_pFrame) return;
  // A hidden frame lays its children out only when asked to.
  if (QLayout* pLayout = m_pFrame->layout()) {
    // Activating and placing the layout over the frame's current size gives the view real width()
    // and height() even while the frame is hidden.
    pLayout->activate();
    pLayout->setGeometry(QRect(QPoint(0, 0), m_pFrame->size()));
  }
  const QSize outer = m_pFrame->size();
  // The max(0, ...) keeps a view larger than the frame from yielding a negative extra.
  if (m_nFrameExtraWidth == 0) m_nFrameExtraWidth = std::max(0, outer.width() - width());
  if (m_nFrameExtraHeight == 0) m_nFrameExtraHeight = std::max(0, outer.height() - height());
}

// The frame's outer size is movie + frame extras + window-manager margins, floored at 400x320.
// With a 1920x1040 work area, a 640x480 movie, extras 0x60 and margins 1,24,1,1, it is 642x565 at
// the normal rect's top-left, and not sizable.
void CPlayerView::FitFrameToMovie() {
  if (!m_pFrame) return;
  const RECT wa = m_pFrame->GetWorkArea();
  const int waW = wa.right - wa.left;
  const int waH = wa.bottom - wa.top;
  const RECT p = m_pFrame->GetNormalRect();
  if (m_nFrameExtraWidth == 0 || m_nFrameExtraHeight == 0) MeasureFrameExtras();
  const QMargins wm = m_pFrame->NormalWindowManagerMargins();

  SIZE s{0, 0};
  m_wndMovie.GetMovieSize(s, true);
  int w = std::max(static_cast<int>(s.cx) + m_nFrameExtraWidth + wm.left() + wm.right(), kMinFrameWidth);
  int h = std::max(static_cast<int>(s.cy) + m_nFrameExtraHeight + wm.top() + wm.bottom(), kMinFrameHeight);
  int left = p.left, top = p.top;
  bool bSizable = true;
  // Too wide: a horizontal scroll bar will appear, so its height is added before the width is cut
  // to the work area and the window moved to its left edge; the height is then cut too if needed.
  if (w > waW) {
    h += m_wndMovie.m_cyHScroll;
    w = waW;
    left = wa.left;
    if (h > waH) {
      h = waH;
      top = wa.top;
    }
  } else if (h > waH) {
    w += m_wndMovie.m_cxVScroll;
    h = waH;
    top = wa.top;
    if (w > waW) {
      w = waW;
      left = wa.left;
    }
  } else if (w != waW && h != waH) {
    bSizable = false;
  }
  m_pFrame->SetSizable(bSizable);
  m_pFrame->SetWindowRect(RECT{left, top, left + w, top + h});
  // The size is read back from the frame, which may not take the request as given;
  // CheckFrameExtras compares against it to tell whether the user has resized since.
  const RECT applied = m_pFrame->GetWindowRect();
  m_sizeLastFit = QSize(applied.right - applied.left, applied.bottom - applied.top);
  // Maximised, the fit is the size the frame is restored to.
  if (m_pFrame->isMaximized() || m_pFrame->isFullScreen()) m_sizeLastFit = QSize(w, h);
  if (m_pFrame->isMaximized()) m_wndMovie.UpdateScrollBars();
}

void CPlayerView::FitMovieWindow() {
  if (!m_bInitialized) return;
  // The movie window always covers the whole view.
  m_wndMovie.SetWindowRect(RECT{0, 0, width(), height()});
}

void CPlayerView::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  FitMovieWindow();
  // The flag folds a burst of resizes into a single check, run from the event loop once the
  // current resize has been handled.
  if (!m_bExtrasCheckPending) {
    m_bExtrasCheckPending = true;
    QTimer::singleShot(0, this, [this] {
      m_bExtrasCheckPending = false;
      CheckFrameExtras();
    });
  }
}

// The bars' heights measured on the hidden frame are estimates (fonts and
// styles settle once it is shown). Once the shown frame has laid itself out,
// extras other than those the fit used are taken, and a frame still at its
// fitted size is fitted again with them.
void CPlayerView::CheckFrameExtras() {
  // A maximised or full-screen frame does not have its fitted size, so nothing can be measured
  // from it.
  if (!m_bInitialized || !m_pFrame || !m_pFrame->isVisible() || m_pFrame->isMaximized() || m_pFrame->isFullScreen())
    return;
  // An invalid layout geometry means the frame has not laid itself out yet.
  if (QLayout* pLayout = m_pFrame->layout(); pLayout && !pLayout->geometry().isValid()) return;
  const int extraW = m_pFrame->width() - width();
  const int extraH = m_pFrame->height() - height();
  if (extraW < 0 || extraH < 0 || (extraW == m_nFrameExtraWidth && extraH == m_nFrameExtraHeight)) return;
  const RECT r = m_pFrame->GetWindowRect();
  // The new extras are kept either way, but only a frame still at its last fitted size is
  // refitted; a size the user chose stands.
  const bool bStillFitted = r.right - r.left == m_sizeLastFit.width() && r.bottom - r.top == m_sizeLastFit.height();
  m_nFrameExtraWidth = extraW;
  m_nFrameExtraHeight = extraH;
  if (!bStillFitted) return;
  const RECT wa = m_pFrame->GetWorkArea();
  // Doubled centres are compared, within 1 pixel for odd halves: a 642-wide frame at x 639 in a
  // 0..1920 work area gives 639 + 1281 = 1920, so it counts as centred and is centred again after
  // the refit, which keeps the top-left corner.
  const bool bCentred = std::abs((r.left + r.right) - (wa.left + wa.right)) <= 1 &&
                        std::abs((r.top + r.bottom) - (wa.top + wa.bottom)) <= 1;
  FitFrameToMovie();
  if (bCentred) m_pFrame->CenterWindow();
}

// ---- opening and closing -------------------------------------------------

BOOL CPlayerView::OpenMovie(const char* pszPath) {
  // The large-file warning only informs; the open goes on after it.
  if (!pszPath) return FALSE;
  if (FileSize(pszPath) >= kLargeMovieWarningBytes) ShowMessageBoxId(IDS_LARGE_FILE_WARNING, MB_OK);
  if (!m_wndMovie.Open(pszPath)) {
    // A failed open closes everything, including the temporary file if it was the one open.
    CloseMovie();
    return FALSE;
  }
  m_strMoviePath = pszPath;
  // The identity is what the temporary-file check compares; it may be empty.
  m_openFile = IdentifyFile(m_strMoviePath);
  if (m_pFrame) {
    m_pFrame->SetMovieLength(m_wndMovie.GetLength());
    m_pFrame->SetMoviePosition(0);
    m_pFrame->setWindowTitle(QString::fromStdString(FilePart(m_strMoviePath) + " - " + ResString(IDS_APP_TITLE)));
  }
  // An audio-only movie keeps its window hidden, so the view paints the logo instead.
  if (!m_wndMovie.IsAudioOnly()) m_wndMovie.show();
  FitFrameToMovie();
  update();
  return TRUE;
}

BOOL CPlayerView::OpenStartupMovie(const char* pszPath) {
  if (!OpenMovie(pszPath)) return FALSE;
  // Only the start-up open records a file for deletion, and only when its identity is known.
  if (m_config.m_bDeleteOnClose && m_openFile) {
    m_temporaryFile = m_openFile;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pszPath, ec);
    // The absolute path is resolved now, against the current directory; if that fails, the name is
    // kept as given.
    m_strTemporaryPath = ec ? std::string(pszPath) : absolute.string();
  }
  return TRUE;
}

void CPlayerView::ReplaceMovie(std::string path) {
  // The identity of the file open so far is saved before OpenMovie overwrites m_openFile.
  const std::optional<FileIdentity> previous = m_openFile;
  m_wndMovie.hide();
  setFocus();
  // Reopening the temporary movie itself (by any name) keeps it; it goes
  // when that is closed. A failed open has closed it already.
  if (OpenMovie(path.c_str()) && m_openFile != previous) ReleaseTemporaryMovie(previous);
}

void CPlayerView::CloseMovie() {
  m_wndMovie.Close();
  // Released before m_openFile is reset, since the release compares against it.
  ReleaseTemporaryMovie(m_openFile);
  m_openFile.reset();
  // Refits the frame with the movie already closed.
  FitFrameToMovie();
  m_strMoviePath.clear();
  m_wndMovie.hide();
  if (m_pFrame) {
    m_pFrame->SetMovieLength(-1);
    m_pFrame->setWindowTitle(QString::fromUtf8(LoadResString(IDS_APP_TITLE)));
    m_pFrame->SetPlayState(PLAY_STATE_NONE);
    m_pFrame->SetMoviePosition(0);
  }
  update();
}

// Only the file the command line named and the start-up opened is ever
// deleted, and once: it is known by its identity, so another name of it
// (a link) or a movie opened later under whatever name is never taken for
// it. Its own name is removed only while it still leads to that file.
// Failures are ignored.
void CPlayerView::ReleaseTemporaryMovie(const std::optional<FileIdentity>& closed) {
  // An empty identity and a set one compare unequal, so closing nothing never deletes.
  if (!m_temporaryFile || closed != m_temporaryFile) return;
  const FileIdentity identity = *m_temporaryFile;
  // The record and the setting are both cleared before the removal, so neither a later close nor a
  // failed removal tries again.
  m_temporaryFile.reset();
  m_config.m_bDeleteOnClose = FALSE;
  if (!RemoveFileIfIdentical(m_strTemporaryPath, identity))
    QLOG("ui", "temporary movie %s kept: no longer that file", m_strTemporaryPath.c_str());
}

void CPlayerView::OnDestroy() {
  // Idempotent, so the destructor can call it after an explicit destroy.
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  m_wndMovie.Close();
  ReleaseTemporaryMovie(m_openFile);
}

BOOL CPlayerView::SeekMovie(int nPos, bool bFinal, bool bExact) {
  // Only during playback is the seek marked pending; SeekRule then keeps the seek commands
  // disabled.
  if (m_pFrame && m_pFrame->m_nPlayState == PLAY_STATE_PLAYING) m_bSeekPending = true;
  QLOG("ui", "seek %d%s%s", nPos, bFinal ? " final" : "", bExact ? " exact" : "");
  int pos = nPos;
  return m_wndMovie.Seek(&pos, bFinal, bExact, false) != 0;
}

// ---- commands ------------------------------------------------------------

bool CPlayerView::HasCommand(unsigned id) const {
  // The same ids that OnUpdateCommand and OnCommand handle.
  switch (id) {
    case ID_FILE_OPEN:
    case ID_FILE_CLOSE:
    case ID_MOVIE_PLAY:
    case ID_MOVIE_PAUSE:
    case ID_MOVIE_PLAYPAUSE:
    case ID_MOVIE_STOP:
    case ID_MOVIE_BEGIN:
    case ID_MOVIE_REWIND:
    case ID_MOVIE_FORWARD:
    case ID_MOVIE_END:
    case ID_MOVIE_PREVFRAME:
    case ID_MOVIE_NEXTFRAME:
    case ID_MOVIE_REPEAT:
    case ID_EDIT_COPY_PICTURE:
    case ID_FILE_SAVE_PICTURE:
    case ID_MOVIE_SPEED_UP:
    case ID_MOVIE_SPEED_DOWN:
    case ID_MOVIE_SPEED_NORMAL: return true;
    default: return false;
  }
}

bool CPlayerView::SeekRule() const {
  // Seeking is offered only on an open movie that is neither seeking nor playing and has no seek
  // pending.
  return IsMovieOpen() && !IsSeeking() && StateWord() != MOVIE_PLAYING && !m_bSeekPending;
}

bool CPlayerView::OnUpdateCommand(CCmdUI& ui) {
  const bool open = IsMovieOpen();
  const bool playing = StateWord() == MOVIE_PLAYING;
  switch (ui.m_nID) {
    case ID_FILE_OPEN: ui.Enable(true); return true;
    case ID_FILE_CLOSE: ui.Enable(open); return true;
    // Play stays enabled while seeking even if the state word still says playing.
    case ID_MOVIE_PLAY: ui.Enable(open && (IsSeeking() || !playing)); return true;
    case ID_MOVIE_PAUSE: ui.Enable(open && !IsSeeking() && playing); return true;
    case ID_MOVIE_PLAYPAUSE: ui.Enable(open); return true;
    case ID_MOVIE_STOP: ui.Enable(open && !IsSeeking() && (playing || StateWord() == MOVIE_PAUSED)); return true;
    case ID_MOVIE_BEGIN:
    case ID_MOVIE_REWIND:
    case ID_MOVIE_FORWARD:
    case ID_MOVIE_END:
    case ID_MOVIE_PREVFRAME:
    case ID_MOVIE_NEXTFRAME: ui.Enable(SeekRule()); return true;
    case ID_MOVIE_REPEAT:
      ui.Enable(true);
      ui.SetCheck(m_config.m_bRepeat != FALSE);
      return true;
    case ID_EDIT_COPY_PICTURE:
    case ID_FILE_SAVE_PICTURE: ui.Enable(HasPicture()); return true;
    // The speed limits are the ends of kSpeeds.
    case ID_MOVIE_SPEED_UP: ui.Enable(open && Speed() < kSpeeds[kSpeedCount - 1]); return true;
    case ID_MOVIE_SPEED_DOWN: ui.Enable(open && Speed() > kSpeeds[0]); return true;
    case ID_MOVIE_SPEED_NORMAL: ui.Enable(open && Speed() != 1.0f); return true;
    default: return false;
  }
}

bool CPlayerView::OnCommand(unsigned id) {
  switch (id) {
    case ID_FILE_OPEN: OnFileOpen(); return true;
    case ID_FILE_CLOSE: CloseMovie(); return true;
    case ID_MOVIE_PLAY:
    case ID_MOVIE_PAUSE:
    // Play, Pause and Play/Pause all go to the same toggle; the update rules keep Play and Pause
    // to the state where each applies.
    case ID_MOVIE_PLAYPAUSE: OnPlayPause(); return true;
    case ID_MOVIE_STOP: OnStop(); return true;
    case ID_MOVIE_BEGIN: SeekMovie(0, true, true); return true;
    case ID_MOVIE_END: SeekMovie(m_wndMovie.GetLength(), true, true); return true;
    case ID_MOVIE_REWIND: OnStepSeconds(-kSeekStepMs); return true;
    case ID_MOVIE_FORWARD: OnStepSeconds(kSeekStepMs); return true;
    case ID_MOVIE_PREVFRAME: OnStepFrame(false); return true;
    case ID_MOVIE_NEXTFRAME: OnStepFrame(true); return true;
    case ID_MOVIE_REPEAT: OnRepeat(); return true;
    case ID_EDIT_COPY_PICTURE: CopyPicture(); return true;
    case ID_FILE_SAVE_PICTURE: OnSavePicture(); return true;
    case ID_MOVIE_SPEED_UP: OnSpeed(SteppedSpeed(Speed(), +1)); return true;
    case ID_MOVIE_SPEED_DOWN: OnSpeed(SteppedSpeed(Speed(), -1)); return true;
    case ID_MOVIE_SPEED_NORMAL: OnSpeed(1.0f); return true;
    default: return false;
  }
}

void CPlayerView::OnFileOpen() {
  const std::string filter = ResString(IDS_OPEN_FILTER);
  CLongFileDialog dlg(TRUE, nullptr, nullptr, 0, filter.c_str(), this, kOpenMaxPath, ".avi");
  dlg.m_dwFlags |= OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  dlg.m_strTitle = ResString(IDS_OPEN_TITLE);
  dlg.m_strDefExt = "avi";
  dlg.m_nFilterIndex = s_nFilterIndex;
  if (dlg.DoModal() == IDOK) {
    // The filter is remembered only when the dialog was confirmed.
    s_nFilterIndex = dlg.m_nFilterIndex;
    ReplaceMovie(dlg.GetPathName());
  }
}

void CPlayerView::OnPlayPause() {
  // A seeking movie counts as not playing, so the command plays it.
  const int s = IsSeeking() ? MOVIE_SEEKING : StateWord();
  if (s == MOVIE_PLAYING)
    m_wndMovie.Pause();
  else
    m_wndMovie.Play();
  // Any explicit play or pause ends a pending seek.
  m_bSeekPending = false;
}

void CPlayerView::OnStop() {
  m_wndMovie.Stop(true, false);
  m_bSeekPending = false;
  if (m_pFrame) m_pFrame->SetPlayState(PLAY_STATE_STOPPED);
}

void CPlayerView::OnStepSeconds(int nDeltaMs) {
  // Clamped at 0 below, so rewinding from 400 ms seeks to 0; the frame gets the new position at
  // once rather than waiting for a notification.
  int pos = std::max(0, m_wndMovie.GetPosition() + nDeltaMs);
  m_wndMovie.Seek(&pos, true, false, false);
  if (m_pFrame) m_pFrame->SetMoviePosition(m_wndMovie.GetPosition());
}

void CPlayerView::OnStepFrame(bool bForward) {
  if (bForward)
    m_wndMovie.StepForward();
  else
    m_wndMovie.StepBackward();
  if (m_pFrame) m_pFrame->SetMoviePosition(m_wndMovie.GetPosition());
}

void CPlayerView::OnRepeat() {
  // The setting itself is toggled, so the menu check follows it.
  m_config.m_bRepeat = !m_config.m_bRepeat;
  DWORD options = m_wndMovie.GetOptions();
  if (m_config.m_bRepeat)
    options |= MOVIE_OPT_REPEAT;
  else
    options &= ~MOVIE_OPT_REPEAT;
  m_wndMovie.SetOptions(options);
}

// ---- the picture shown, playback speed -----------------------------------

const float CPlayerView::kSpeeds[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
// Seven speeds.
const int CPlayerView::kSpeedCount = static_cast<int>(std::size(CPlayerView::kSpeeds));

// Returns the nearest table entry strictly above or below, staying at the ends: 1.1 steps up to
// 1.25 and down to 1.0, and 2.0 up stays 2.0.
float CPlayerView::SteppedSpeed(float speed, int direction) {
  if (direction > 0) {
    for (int i = 0; i < kSpeedCount; ++i)
      if (kSpeeds[i] > speed) return kSpeeds[i];
    return kSpeeds[kSpeedCount - 1];
  }
  for (int i = kSpeedCount - 1; i >= 0; --i)
    if (kSpeeds[i] < speed) return kSpeeds[i];
  return kSpeeds[0];
}

void CPlayerView::OnSpeed(float speed) {
  if (!IsMovieOpen()) return;
  m_wndMovie.SetPlaybackRate(speed);
  QLOG("ui", "speed %g", static_cast<double>(m_wndMovie.GetPlaybackRate()));
  // The frame refreshes the command states, so the speed entries are enabled or disabled at once.
  if (m_pFrame) m_pFrame->UpdateCommandUI();
}

bool CPlayerView::HasPicture() const { return IsMovieOpen() && !m_wndMovie.IsAudioOnly() && m_wndMovie.HasFrame(); }

// A null image means there is no picture to copy or save.
QImage CPlayerView::ShownPicture() { return HasPicture() ? m_wndMovie.ShownPicture() : QImage(); }

bool CPlayerView::CopyPicture() {
  const QImage picture = ShownPicture();
  if (picture.isNull()) return false;
  QApplication::clipboard()->setImage(picture);
  QLOG("ui", "picture copied: %dx%d at %d ms", picture.width(), picture.height(), m_wndMovie.GetPosition());
  return true;
}

bool CPlayerView::SavePicture(const std::string& path) {
  const QImage picture = ShownPicture();
  if (picture.isNull()) return false;
  const bool ok = picture.save(QString::fromStdString(path), "PNG");
  QLOG("ui", "picture %s: %s", ok ? "saved" : "not saved", path.c_str());
  return ok;
}

// "/v/clip.avi" at 125034 ms gives "/v/clip-02-05-034.png"; a dot before the last '/' is ignored,
// and the whole path is then kept as the stem.
std::string CPlayerView::ProposedPictureName(const std::string& moviePath, int positionMs) {
  const std::size_t slash = moviePath.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = moviePath.rfind('.');
  if (dot == std::string::npos || dot < nameAt) dot = moviePath.size();
  const int ms = std::max(positionMs, 0);
  // Minutes go on past 59, as in the time pane.
  return moviePath.substr(0, dot) + FormatPrintf("-%02d-%02d-%03d.png", ms / 1000 / 60, (ms / 1000) % 60, ms % 1000);
}

void CPlayerView::OnSavePicture() {
  if (!HasPicture()) return;
  // The picture is taken when the command is given, not when the dialog
  // closes: a playing movie has moved on by then.
  const QImage picture = ShownPicture();
  if (picture.isNull()) return;
  const std::string proposed = ProposedPictureName(m_strMoviePath, m_wndMovie.GetPosition());
  const std::string filter = ResString(IDS_SAVE_PICTURE_FILTER);
  CLongFileDialog dlg(FALSE, "png", proposed.c_str(), 0, filter.c_str(), this, 0, ".png");
  dlg.m_strTitle = ResString(IDS_SAVE_PICTURE_TITLE);
  dlg.m_strDefExt = "png";
  if (dlg.DoModal() != IDOK) return;
  const std::string path = dlg.GetPathName();
  // An empty path from the dialog counts as a failure, which the message box reports.
  const bool ok = !path.empty() && picture.save(QString::fromStdString(path), "PNG");
  QLOG("ui", "picture %s: %s", ok ? "saved" : "not saved", path.c_str());
  if (!ok) ShowMessageBox(FormatPrintf(LoadResString(IDS_SAVE_PICTURE_FAILED), path.c_str()));
}

// ---- notifications -------------------------------------------------------

bool CPlayerView::event(QEvent* pEvent) {
  // The movie window's notifications arrive as this custom event and are consumed here.
  if (pEvent->type() == MovieNotifyEvent::kType) {
    const auto* pNotify = static_cast<MovieNotifyEvent*>(pEvent);
    OnMovieNotify(pNotify->wParam(), pNotify->lParam());
    return true;
  }
  return QWidget::event(pEvent);
}

void CPlayerView::OnMovieNotify(unsigned wParam, LONG lParam) {
  if (!m_pFrame) return;
  if (wParam == MOVIE_NOTIFY_POSITION) {
    m_pFrame->SetMoviePosition(lParam);
    return;
  }
  if (wParam != MOVIE_NOTIFY_STATE) return;
  switch (lParam) {
    case MOVIE_PLAYING:
      // A playing state clears any pending seek.
      m_bSeekPending = false;
      m_pFrame->SetPlayState(PLAY_STATE_PLAYING);
      break;
    case MOVIE_PAUSED: m_pFrame->SetPlayState(PLAY_STATE_PAUSED); break;
    case MOVIE_STOPPED:
      // While the worker still reports playing, waits up to 10 rounds of 25 ms; stopped is
      // reported afterwards either way.
      for (int i = 0; i < kStopWaitRounds && !IsSeeking() && StateWord() == MOVIE_PLAYING; ++i)
        std::this_thread::sleep_for(kStopWaitStep);
      m_bSeekPending = false;
      m_pFrame->SetPlayState(PLAY_STATE_STOPPED);
      break;
    case MOVIE_SEEKING: m_pFrame->SetPlayState(PLAY_STATE_SEEKING); break;
    default: m_pFrame->SetPlayState(PLAY_STATE_NONE); break;
  }
}

// ---- painting and mouse --------------------------------------------------

bool CPlayerView::IsLogoShown() const {
  // The logo is shown only once loaded, with no movie open or an audio-only one.
  return m_bInitialized && !m_logo.isNull() && (!IsMovieOpen() || m_wndMovie.IsAudioOnly());
}

void CPlayerView::paintEvent(QPaintEvent*) {
  if (!IsLogoShown()) return;
  QPainter painter(this);
  // The logo is centred, or pinned to 0 on a side where it is larger than the view, which then
  // crops it.
  const int x = m_nLogoWidth < width() ? (width() - m_nLogoWidth) / 2 : 0;
  const int y = m_nLogoHeight < height() ? (height() - m_nLogoHeight) / 2 : 0;
  const QRect logoRect(x, y, m_nLogoWidth, m_nLogoHeight);
  painter.drawImage(logoRect.topLeft(), m_logo);
  // Black around it, whatever the background setting says.
  painter.setClipRegion(QRegion(rect()).subtracted(QRegion(logoRect)));
  painter.fillRect(rect(), Qt::black);
}

void CPlayerView::mousePressEvent(QMouseEvent* pEvent) {
  QWidget::mousePressEvent(pEvent);
  // Only a left press with click-drag enabled arms a move.
  m_bDragArmed = pEvent->button() == Qt::LeftButton && m_config.m_bClickDrag;
  m_ptDragStart = pEvent->position().toPoint();
}

// The move starts once the pointer has moved: a window-manager move grabs the
// pointer, and a second click of a double click would never arrive here.
void CPlayerView::mouseMoveEvent(QMouseEvent* pEvent) {
  QWidget::mouseMoveEvent(pEvent);
  if (!m_bDragArmed || !(pEvent->buttons() & Qt::LeftButton)) return;
  // Movement below startDragDistance, in Manhattan distance, is ignored.
  if ((pEvent->position().toPoint() - m_ptDragStart).manhattanLength() < QApplication::startDragDistance()) return;
  // Disarmed first, so one press starts at most one move.
  m_bDragArmed = false;
  if (m_pFrame && m_pFrame->m_bFullScreen) return;
  MoveAppMainWindow();
}

void CPlayerView::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  m_bDragArmed = false;
}

void CPlayerView::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  QWidget::mouseDoubleClickEvent(pEvent);
  m_bDragArmed = false;
  // The double click toggles maximisation only under the same click-drag setting, and never in
  // full screen.
  if (pEvent->button() != Qt::LeftButton || !m_config.m_bClickDrag) return;
  if (m_pFrame && m_pFrame->m_bFullScreen) return;
  ToggleAppMainWindowMaximized();
}

// The caller owns the returned menu. Always on top is left out in full screen or when the settings
// do not allow it, as OnModeCommand refuses it there.
QMenu* CPlayerView::BuildContextMenu(int nSubMenu) {
  if (!m_pFrame) return nullptr;
  QMenu* pMenu = m_pFrame->BuildPopupMenu(IDR_MAINFRAME, nSubMenu, this);
  if (!pMenu) return nullptr;
  if (m_pFrame->m_bFullScreen || !m_config.m_bAlwaysOnTop)
    pMenu->removeAction(m_pFrame->GetCommandAction(ID_VIEW_ALWAYSONTOP));
  // The resource's own entries end with the volume submenu; what the menu
  // gained beyond the original player follows the Exit entry.
  QList<QAction*> added;
  const QList<QAction*> entries = pMenu->actions();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    // Everything after the first entry that carries a submenu is taken out, to be put back after
    // Exit; with no such entry nothing moves.
    if (entries[i]->menu() == nullptr) continue;
    for (qsizetype j = i + 1; j < entries.size(); ++j) added << entries[j];
    break;
  }
  for (QAction* pAction : added) pMenu->removeAction(pAction);
  pMenu->addSeparator();
  QAction* pExit = pMenu->addAction(QString::fromUtf8(LoadResString(IDS_MENU_EXIT)));
  CMainFrame* pFrame = m_pFrame;
  // The frame is the connection's context, so the Exit action is tied to the frame, not to the
  // view.
  connect(pExit, &QAction::triggered, pFrame, [pFrame] { pFrame->RouteCommand(ID_APP_EXIT); });
  pMenu->addActions(added);  // with their leading separator
  pMenu->addSeparator();
  pMenu->addAction(pFrame->GetCommandAction(ID_EDIT_COPY_PICTURE));
  pMenu->addAction(pFrame->GetCommandAction(ID_FILE_SAVE_PICTURE));
  return pMenu;
}

void CPlayerView::ShowContextMenu(int nSubMenu) {
  QMenu* pMenu = BuildContextMenu(nSubMenu);
  if (!pMenu) return;
  // exec blocks until the menu closes; deleting it also deletes the Exit action it created, while
  // the frame's actions only leave it.
  pMenu->exec(QCursor::pos());
  delete pMenu;
}

void CPlayerView::contextMenuEvent(QContextMenuEvent* pEvent) {
  pEvent->accept();
  // Shows submenu 1 of the main menu resource.
  ShowContextMenu(1);
}

void CPlayerView::OnPaletteChanged(QWidget* pChangedBy) {
  // A change made by the view or its own movie window is not answered.
  if (pChangedBy == this || pChangedBy == &m_wndMovie) return;
  m_wndMovie.OnPaletteChanged(pChangedBy);
  update();
}

void CPlayerView::OnQueryNewPalette() { m_wndMovie.OnQueryNewPalette(); }
