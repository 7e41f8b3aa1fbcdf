// The main frame's only pane and the player's controller: embeds the movie
// window, turns transport commands into movie operations and decides when
// each is enabled, opens and closes movies, shows the movie window's
// notifications in the frame, fits the frame around the movie, paints the
// logo while no picture shows, and deletes a movie the command line marked
// as temporary.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>

#include "engine/WYXScrollMovieWnd.h"
#include "platform/base/FileIdentity.h"
#include "platform/base/WinTypes.h"
#include "ui/CCmdUI.h"

class CMainFrame;
struct CPlayerSettings;
class QMenu;

// Opening a file of this size or more warns that it may not play right.
constexpr long long kLargeMovieWarningBytes = static_cast<long long>(kOneGiB);

class CPlayerView : public QWidget, public CCmdTarget {
  Q_OBJECT

 public:
  CPlayerView(CPlayerSettings& config, CMainFrame* pFrame, QWidget* pParent = nullptr);
  ~CPlayerView() override;

  // The first update, run by the frame once it is built.
  void OnInitialUpdate();

  BOOL OpenMovie(const char* pszPath);
  // The movie named on the command line. With the delete setting it is the
  // temporary movie: the one file the player may delete, once, when it is
  // no longer open.
  BOOL OpenStartupMovie(const char* pszPath);
  void ReplaceMovie(std::string path);
  BOOL SeekMovie(int nPos, bool bFinal, bool bExact);
  void CloseMovie();
  void FitFrameToMovie();
  // The movie window over the whole client area.
  void FitMovieWindow();
  // The movie window's Close and the temporary-file deletion; run once when
  // the frame goes away.
  void OnDestroy();

  // The context menu as it would be shown (caller owns it).
  QMenu* BuildContextMenu(int nSubMenu = 1);
  void ShowContextMenu(int nSubMenu = 1);

  void OnPaletteChanged(QWidget* pChangedBy);
  void OnQueryNewPalette();

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(CCmdUI& ui) override;
  bool HasCommand(unsigned id) const override;

  // ---- beyond the original player: the picture shown, playback speed ----
  // The picture shown now at the movie's own size; null when none is shown.
  QImage ShownPicture();
  // Puts the picture shown on the clipboard as an image; false when none is
  // shown.
  bool CopyPicture();
  // Writes the picture shown as a PNG file; false when none is shown or the
  // file cannot be written (no message).
  bool SavePicture(const std::string& path);
  // The name the save dialog proposes: beside the movie, its name without
  // the extension, then the position as -mm-ss-mmm, ".png".
  static std::string ProposedPictureName(const std::string& moviePath, int positionMs);
  // The playback speeds ] and [ step through, slowest first.
  static const float kSpeeds[];
  static const int kSpeedCount;
  // The speed one step up (+1) or down (-1) from `speed`, within the table;
  // a speed between two steps goes to the next one in that direction.
  static float SteppedSpeed(float speed, int direction);
  float Speed() const { return m_wndMovie.GetPlaybackRate(); }

  bool IsMovieOpen() const { return !m_strMoviePath.empty(); }
  bool IsLogoShown() const;

  WYXScrollMovieWnd m_wndMovie;
  int m_nFrameExtraWidth = 0;
  int m_nFrameExtraHeight = 0;
  BOOL m_bInitialized = FALSE;
  QImage m_logo;
  int m_nLogoWidth = 0;
  int m_nLogoHeight = 0;
  bool m_bSeekPending = false;
  std::string m_strMoviePath;

  static int s_nFilterIndex;

 protected:
  bool event(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

 private:
  void OnMovieNotify(unsigned wParam, LONG lParam);
  void OnFileOpen();
  void OnPlayPause();
  void OnStop();
  void OnStepSeconds(int nDeltaMs);
  void OnStepFrame(bool bForward);
  void OnRepeat();
  void OnSavePicture();
  void OnSpeed(float speed);
  bool HasPicture() const;
  bool SeekRule() const;
  bool IsSeeking() const { return m_wndMovie.IsSeeking(); }
  int StateWord() const { return m_wndMovie.GetStateWord(); }
  // Deletes the temporary movie when the movie that went away was that file.
  void ReleaseTemporaryMovie(const std::optional<FileIdentity>& closed);
  void MeasureFrameExtras();
  void CheckFrameExtras();

  CPlayerSettings& m_config;
  CMainFrame* m_pFrame;
  bool m_bDestroyed = false;
  std::optional<FileIdentity> m_openFile;       // the file the open movie was read from
  std::optional<FileIdentity> m_temporaryFile;  // set only by the start-up open
  std::string m_strTemporaryPath;
  bool m_bExtrasCheckPending = false;
  QSize m_sizeLastFit;        // outer size the last fit gave the frame
  bool m_bDragArmed = false;  // a left press that may become a window move
  QPoint m_ptDragStart;
};
