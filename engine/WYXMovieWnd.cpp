#include "engine/WYXMovieWnd.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "audio/WYXAviAudio.h"
#include "engine/AppMainWindow.h"
#include "engine/WYXMovieWndInternal.h"
#include "media/WYXAviFile.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/MMTimer.h"
#include "platform/base/MulDiv.h"

// The window, loading and closing, the queries, the options and the
// notifications. Transport, clock and window timers are in
// WYXMovieWnd_transport.cpp, the worker in WYXMovieWnd_worker.cpp, drawing
// and the palette in WYXMovieWnd_paint.cpp.

namespace {

constexpr DWORD kCoreHeaderBytes = 12;

bool IsWindowStateCode(int n) {
  return n == MOVIE_NOT_LOADED || n == MOVIE_NO_VIDEO || n == MOVIE_NO_SOUND || n == MOVIE_NO_STREAMS ||
         n == MOVIE_LOADED || n == MOVIE_CLOSED;
}

// Number of characters (not bytes) from p to the end of a UTF-8 string.
std::size_t CharCount(const char* p) {
  std::size_t n = 0;
  for (; *p; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the queued effects.

WYXMovieWnd::WYXMovieWnd(QWidget* pParent)
    : QWidget(pParent), m_file(std::make_unique<WYXAviFile>()), m_thread(std::make_unique<WYXMovieThread>(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  m_seekRefreshTimer.setSingleShot(true);
  m_deferredPlayTimer.setSingleShot(true);
  connect(&m_seekRefreshTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_SEEK_REFRESH); });
  connect(&m_deferredPlayTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_DEFERRED_PLAY); });
  m_pNotifyParent = pParent;
}

WYXMovieWnd::~WYXMovieWnd() {
  Close();
  StopJumpWorker();
  delete m_pAudio;
  m_pAudio = nullptr;
  // The thread object's destructor stops any thread left before the rest goes.
  m_thread.reset();
}

bool WYXMovieWnd::IsUiThread() const { return QThread::currentThread() == thread(); }

void WYXMovieWnd::DrainUiQueue() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(m_uiQueueLock);
      if (m_uiQueue.empty()) return;
      f = std::move(m_uiQueue.front());
      m_uiQueue.pop_front();
    }
    f();
  }
}

void WYXMovieWnd::RequestRepaint(const QRect& rcPicture) {
  RunOnUiThread([this, rcPicture] {
    const QRect client = GetClientRect();
    const PaintLayout& l = m_lastLayout;
    // Unknown, or not of the picture last painted (a new size): all of it.
    if (rcPicture.isNull() || l.image.isEmpty() || l.target.isEmpty() ||
        !QRect(QPoint(0, 0), l.image).contains(rcPicture)) {
      update(client);
      return;
    }
    if (rcPicture.isEmpty()) return;
    // Scaled drawing picks source pixels by rounding; one more pixel on each
    // side covers whatever a changed pixel may have moved into.
    const double sx = static_cast<double>(l.target.width()) / l.image.width();
    const double sy = static_cast<double>(l.target.height()) / l.image.height();
    const bool bScaled = l.target.size() != l.image;
    const int nMargin = bScaled ? 1 : 0;
    const int left = static_cast<int>(std::floor(rcPicture.left() * sx)) - nMargin;
    const int top = static_cast<int>(std::floor(rcPicture.top() * sy)) - nMargin;
    const int right = static_cast<int>(std::ceil((rcPicture.right() + 1) * sx)) + nMargin;
    const int bottom = static_cast<int>(std::ceil((rcPicture.bottom() + 1) * sy)) + nMargin;
    const QRect rc = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                         .translated(l.target.topLeft() + l.origin + client.topLeft());
    update(rc & client);
  });
}

BOOL WYXMovieWnd::CreateMovieWindow(QWidget* pParent) {
  if (pParent == nullptr) return FALSE;
  setParent(pParent);
  m_pNotifyParent = pParent;
  setWindowTitle(QStringLiteral("WYX AVI Player"));
  setGeometry(m_rcWindow.left, m_rcWindow.top, m_rcWindow.Width(), m_rcWindow.Height());
  show();
  return TRUE;
}

void WYXMovieWnd::changeEvent(QEvent* pEvent) {
  if (pEvent->type() == QEvent::ParentChange) m_pNotifyParent = parentWidget();
  QWidget::changeEvent(pEvent);
}

// ---------------------------------------------------------------------------
// Loading and closing.

bool WYXMovieWnd::Open(const char* pszFile) {
  Close();
  if (pszFile == nullptr) return false;
  m_strFile = pszFile;
  const std::size_t dot = m_strFile.rfind('.');
  if (dot != std::string::npos && CharCount(m_strFile.c_str() + dot) == 4 &&
      !EqualsNoCase(m_strFile.c_str() + dot, ".avi"))
    m_strFile.clear();
  if (m_strFile.empty()) return false;
  if (!LoadMovie()) {
    // Nothing of the file stays: a later Play or Seek must find no movie.
    m_strFile.clear();
    return false;
  }
  FitToParent();
  if ((m_dwOptions & MOVIE_OPT_AUTOPLAY) && m_nDeferredPlayTimer == 0) ArmWindowTimer(IDT_DEFERRED_PLAY);
  return true;
}

bool WYXMovieWnd::LoadMovie() {
  if (!m_file->Open(m_strFile.c_str())) return false;

  // A movie starts at 0 whatever the last one left, also without video.
  m_dwLastClock = m_dwClockBase = timeGetTime();
  m_bClockFromSound = false;
  m_nPosition = 0;
  m_nShownSample = m_nCurSample = -1;
  m_nNotifiedPos = 0;
  m_bSeeking = false;
  m_bPaletteChanged = true;

  m_nVideoStream = 0;
  const AVISTREAMINFOA* pInfo = nullptr;
  bool bVideo = m_file->OpenVideoStream(0) && (pInfo = m_file->GetVideoStreamInfo(0)) != nullptr;
  if (bVideo) {
    m_fFrameMs = static_cast<float>(MulDiv(1000, static_cast<int>(pInfo->dwScale), static_cast<int>(pInfo->dwRate)));
    m_nTickPeriod = TickPeriodFor(m_fRate);

    if (!ShowFrameAt(0, false)) {
      // Treated as a movie without video; its frame object is released now,
      // as Close only closes the stream in use.
      m_file->CloseVideoStream(0);
      m_nVideoStream = -1;
      m_bHasFrame = false;
      m_shownFrame.Clear();
      if (QWidget* pParent = parentWidget()) pParent->update();
    }
  } else {
    m_file->CloseVideoStream(0);
    m_thread->m_nMovieState = MOVIE_NO_VIDEO;
    NotifyState();
    m_bHasFrame = false;
    m_nVideoStream = -1;
  }

  if (m_file->GetAudioStreamCount() > 0) {
    delete m_pAudio;
    m_pAudio = new WYXAviAudio();
    // The rate is the playback speed; the sound keeps its pitch at it.
    m_pAudio->SetTempo(m_fRate);
    if (m_pAudio->OpenFile(m_strFile.c_str(), 0)) {
      m_pAudio->SetStartTime(0);
      if (m_pAudio->IsFormatSupported(false)) {
        if (m_nVideoStream == -1) m_bAudioOnly = true;
      } else {
        delete m_pAudio;
        m_pAudio = nullptr;
        m_bAudioOnly = false;
        m_thread->m_nMovieState =
            (m_nVideoStream == -1 && m_thread->m_nMovieState == MOVIE_NO_VIDEO) ? MOVIE_NO_STREAMS : MOVIE_NO_SOUND;
        NotifyState();
      }
    }
  }

  const bool bResult = m_bHasFrame || m_bAudioOnly;
  m_thread->m_nMovieState = bResult ? MOVIE_LOADED : MOVIE_NOT_LOADED;
  NotifyState();
  return bResult;
}

void WYXMovieWnd::Close() {
  m_bHasFrame = false;
  CancelJump();
  Stop(false, true);
  // A deferred play or refresh armed for the old movie must not reach the next.
  KillWindowTimer(IDT_SEEK_REFRESH);
  KillWindowTimer(IDT_DEFERRED_PLAY);
  m_nPendingPos = -1;
  delete m_pAudio;
  m_pAudio = nullptr;
  {
    std::lock_guard frameLock(m_frameLock);
    if (m_nVideoStream >= 0) m_file->CloseVideoStream(m_nVideoStream);
    m_bSeeking = false;
    m_bAudioOnly = false;
    m_strFile.clear();
    m_file->Close();
    m_nVideoStream = -1;
    m_pendingChange.reset();
    m_shownFrame.Clear();
  }
  m_thread->m_nMovieState = MOVIE_CLOSED;
  NotifyState();
  update();
}

bool WYXMovieWnd::FetchFrame(int nStream, int nTime, bool bKeyFramesOnly, const BITMAPINFOHEADER*& pHeader,
                             const void*& pBits, bool* pRowsPending) {
  BITMAPINFOHEADER* pH = nullptr;
  BYTE* pB = nullptr;
  LONG nLast = m_nCurSample;
  const bool bChanged = m_file->GetVideoFrame(nStream, nTime, &pH, &pB, &nLast, bKeyFramesOnly, pRowsPending);
  m_nCurSample = nLast;
  pHeader = pH;
  pBits = pB;
  if (pH) {
    // The file's picture moved on; whatever it changed is owed to the paint
    // until the next attach.
    RECT rc;
    if (m_pendingChange && m_file->GetChangedRect(nStream, &rc))
      *m_pendingChange |= QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    else
      m_pendingChange.reset();
  }
  return bChanged;
}

bool WYXMovieWnd::ShowFrameAt(int nTime, bool bKeyFramesOnly) {
  QRect rcChanged;
  {
    // Fetch and attach under one hold: the pointers a fetch returns are only
    // valid until the next fetch, which another thread may make in between.
    std::lock_guard frameLock(m_frameLock);
    const int nStream = m_nVideoStream;
    if (!IsValidVideoStream(nStream)) return false;
    const BITMAPINFOHEADER* pHeader = nullptr;
    const void* pBits = nullptr;
    // Pictures a codec decodes go straight into the frame's image where they
    // can: converting them into the file's bitmap first would copy each twice.
    bool bRowsPending = false;
    if (FetchFrame(nStream, nTime, bKeyFramesOnly, pHeader, pBits, &bRowsPending)) m_bPaletteChanged = true;
    // Without a picture the sample changed nothing: what shows is its picture.
    m_nShownSample = m_nCurSample.load();
    if (!pHeader) return false;
    rcChanged = AttachFetchedFrame(nStream, pHeader, pBits, bRowsPending);
    m_bHasFrame = true;
  }
  RequestRepaint(rcChanged);
  return true;
}

QRect WYXMovieWnd::AttachFrame(const BITMAPINFOHEADER* pHeader, const void* pBits, int nHeaderBytes) {
  std::lock_guard frameLock(m_frameLock);
  return PresentFrame(pHeader, pBits, nHeaderBytes, nullptr);
}

QRect WYXMovieWnd::PresentFrame(const BITMAPINFOHEADER* pHeader, const void* pBits, int nHeaderBytes,
                                const QRect* pChanged, const RGBQUAD* pTable, const FrameHandover::Converter& convert) {
  m_dib.Attach(reinterpret_cast<const BITMAPINFO*>(pHeader), pBits, 0,
               static_cast<std::size_t>(std::max(nHeaderBytes, 0)));
  if (m_dib.IsEmpty() || pHeader->biSize == kCoreHeaderBytes) {
    // Nothing this window can draw; the background shows instead.
    m_shownFrame.Clear();
    return QRect();
  }
  if (pHeader->biBitCount < 8 || pHeader->biCompression == BI_BITFIELDS) {
    // Low-bit palettes and bit fields: the general conversion, bounded by the
    // stored format, then handed over as a plain top-down 32-bit picture.
    const QImage image = m_dib.GetImage();
    if (image.isNull()) {
      m_shownFrame.Clear();
      return QRect();
    }
    BITMAPINFOHEADER plain{};
    plain.biSize = sizeof(BITMAPINFOHEADER);
    plain.biWidth = image.width();
    plain.biHeight = -image.height();
    plain.biPlanes = 1;
    plain.biBitCount = 32;
    plain.biCompression = BI_RGB;
    return m_shownFrame.Present(&plain, nullptr, 0, image.constBits(), nullptr);
  }
  const RGBQUAD* pColours = nullptr;
  int nColours = 0;
  if (pHeader->biBitCount <= 8 && pTable) {
    pColours = pTable;
    nColours = 256;
  } else if (pHeader->biBitCount <= 8) {
    // The colour table follows the header; a count of 0, or one beyond the
    // 256 a bitmap can index, means all 256. Never past the header's block.
    pColours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(pHeader) + pHeader->biSize);
    const DWORD dwUsed = pHeader->biClrUsed;
    nColours = dwUsed == 0 || dwUsed > 256 ? 256 : static_cast<int>(dwUsed);
    if (nHeaderBytes > 0)
      nColours = std::clamp(static_cast<int>((nHeaderBytes - static_cast<int>(pHeader->biSize)) / 4), 0, nColours);
  }
  return m_shownFrame.Present(pHeader, pColours, nColours, pBits, pChanged, convert);
}

QRect WYXMovieWnd::AttachFetchedFrame(int nStream, const BITMAPINFOHEADER* pHeader, const void* pBits,
                                      bool bRowsPending) {
  const std::optional<QRect> changed = m_pendingChange;
  m_pendingChange = QRect();
  const int nHeaderBytes = m_file->GetVideoFormatSize(nStream);
  if (bRowsPending)
    return PresentFrame(pHeader, pBits, nHeaderBytes, changed ? &*changed : nullptr, nullptr, [&](QImage& image) {
      return m_file->ConvertVideoFrameInto(nStream, image.bits(), image.bytesPerLine());
    });
  // A palette format stored without its colours is shown with the stream's
  // colour table (the halftone palette until the movie sets one), rather
  // than with whatever lies after its header.
  const int nStored = (nHeaderBytes - static_cast<int>(pHeader->biSize)) / static_cast<int>(sizeof(RGBQUAD));
  const DWORD dwUsed = pHeader->biClrUsed;
  const int nUsed = dwUsed == 0 || dwUsed > 256 ? 256 : static_cast<int>(dwUsed);
  // A table that is there but short keeps its colours, and the rest is black.
  if (pHeader->biBitCount <= 8 && nStored <= 0 && nUsed > 0)
    if (const RGBQUAD* pTable = m_file->GetColourTable(nStream))
      return PresentFrame(pHeader, pBits, nHeaderBytes, changed ? &*changed : nullptr, pTable);
  return PresentFrame(pHeader, pBits, nHeaderBytes, changed ? &*changed : nullptr);
}

// ---------------------------------------------------------------------------
// Queries.

bool WYXMovieWnd::IsValidVideoStream(int nStream) const {
  return nStream >= 0 && nStream < m_file->GetVideoStreamCount();
}

int WYXMovieWnd::GetStateWord() const { return m_thread->m_nMovieState; }

int WYXMovieWnd::GetState() const {
  if (m_bSeeking) return MOVIE_SEEKING;
  const int nWord = m_thread->m_nMovieState;
  if (IsWindowStateCode(nWord)) return nWord;
  if (m_thread->m_bPlaying) return MOVIE_PLAYING;
  if (m_thread->m_bPaused) return MOVIE_PAUSED;
  return MOVIE_STOPPED;
}

int WYXMovieWnd::GetPosition() {
  const int nPending = m_nPendingPos;
  if (m_bSeeking && nPending != -1) return nPending;
  return m_nPosition;
}

int WYXMovieWnd::GetStartPosition() { return 0; }

int WYXMovieWnd::GetEndPosition() { return GetLength(); }

int WYXMovieWnd::GetLength() {
  const int nStream = m_nVideoStream;
  const int nVideo = IsValidVideoStream(nStream) ? m_file->GetVideoEndTime(nStream) : 0;
  if (m_pAudio && m_bAudioOnly) return m_pAudio->GetDuration();
  if (m_pAudio && (m_dwOptions & MOVIE_OPT_LENGTH_WITH_SOUND)) return std::max(m_pAudio->GetDuration(), nVideo);
  return nVideo;
}

const BITMAPINFOHEADER* WYXMovieWnd::GetVideoFormat() {
  const int nStream = m_nVideoStream;
  return IsValidVideoStream(nStream) ? m_file->GetVideoFormat(nStream) : nullptr;
}

void WYXMovieWnd::NotifyState() {
  if (!(m_dwOptions & MOVIE_OPT_NOTIFY_STATE)) return;
  PostNotify(MOVIE_NOTIFY_STATE, GetState());
}

void WYXMovieWnd::NotifyPosition() {
  if (!(m_dwOptions & MOVIE_OPT_NOTIFY_POSITION)) return;
  m_nNotifiedPos = m_nPosition.load();
  PostNotify(MOVIE_NOTIFY_POSITION, GetPosition());
}

void WYXMovieWnd::PostNotify(unsigned wParam, LONG lParam) {
  if (m_pNotifyParent.load() == nullptr) return;
  // Posted from the user-interface thread, in order with the other effects.
  RunOnUiThread([this, wParam, lParam] {
    if (QWidget* pParent = m_pNotifyParent) QCoreApplication::postEvent(pParent, new MovieNotifyEvent(wParam, lParam));
  });
}

// ---------------------------------------------------------------------------
// Geometry and input.

QRect WYXMovieWnd::GetClientRect() const { return rect(); }

SIZE WYXMovieWnd::GetMovieSize(SIZE& size, bool bFrameOnly) {
  size = SIZE{0, 0};
  const BITMAPINFOHEADER* pFormat = GetVideoFormat();
  if (pFormat) {
    const DWORD dwOptions = m_dwOptions;
    if (!bFrameOnly && (dwOptions & (MOVIE_OPT_SHRINK_TO_FIT | MOVIE_OPT_STRETCH_TO_FIT))) {
      if (QWidget* pParent = parentWidget()) {
        const QSize client = pParent->contentsRect().size();
        size = SIZE{client.width(), client.height()};
        if (!(dwOptions & MOVIE_OPT_SHRINK_TO_FIT)) {
          size.cx = std::max<LONG>(size.cx, pFormat->biWidth);
          size.cy = std::max<LONG>(size.cy, pFormat->biHeight);
        }
      }
    } else {
      size = SIZE{pFormat->biWidth, pFormat->biHeight};
    }
  }
  size.cx = std::max(size.cx, m_sizeMin.cx);
  size.cy = std::max(size.cy, m_sizeMin.cy);
  return size;
}

void WYXMovieWnd::FitToParent() {
  QWidget* pParent = parentWidget();
  if (!pParent || !(m_dwOptions & MOVIE_OPT_FIT_PARENT)) return;
  QSize client = pParent->contentsRect().size();
  if (!(m_dwOptions & MOVIE_OPT_SHRINK_TO_FIT)) {
    if (const BITMAPINFOHEADER* pFormat = GetVideoFormat()) {
      client.setWidth(std::max<int>(client.width(), pFormat->biWidth));
      client.setHeight(std::max<int>(client.height(), pFormat->biHeight));
    }
  }
  resize(client);
}

bool WYXMovieWnd::SetWindowRect(const RECT& rc) {
  if (m_dwOptions & MOVIE_OPT_FIT_PARENT) return false;
  m_rcWindow = rc;
  setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
  return true;
}

void WYXMovieWnd::SetOptions(DWORD dwOptions) {
  m_dwOptions = dwOptions;
  // The layout is redone from the event loop, as after a resize.
  QMetaObject::invokeMethod(
      this, [this] { OnSize(); }, Qt::QueuedConnection);
}

void WYXMovieWnd::OnSize() { update(); }

void WYXMovieWnd::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  OnSize();
}

void WYXMovieWnd::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() == Qt::LeftButton && (m_dwOptions & MOVIE_OPT_DRAG_MAIN_WINDOW)) MoveAppMainWindow();
  pEvent->accept();
}

void WYXMovieWnd::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  pEvent->accept();
  const DWORD dwOptions = m_dwOptions;
  if (pEvent->button() != Qt::LeftButton || !(dwOptions & MOVIE_OPT_DRAG_MAIN_WINDOW) ||
      (dwOptions & MOVIE_OPT_NO_DBLCLK_MAXIMIZE))
    return;
  ToggleAppMainWindowMaximized();
}

void WYXMovieWnd::contextMenuEvent(QContextMenuEvent* pEvent) {
  // Passed on to the parent, which shows the owner's menu.
  pEvent->ignore();
}
