/*
 * Floats a frameless tooltip-style window above the position slider, showing a picture of the
 * movie at the hovered time with that time as mm:ss. OnHover asks the reader for a quick picture
 * at once and restarts a single-shot timer; if the pointer rests, the timer asks for the exact
 * picture. OnPicture receives pictures queued from the reader's thread, keeps only those numbered
 * after the one shown, then resizes, places and repaints. OnHoverEnded cancels the reader, clears
 * the picture and hides. A request number of zero marks that no hover is in progress.
 */
#include "ui/CSliderPreview.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "platform/base/Log.h"
#include "platform/base/MessageBox.h"
#include "ui/CVideoSliderCtrl.h"

namespace {
constexpr int kMargin = 3;        // around the picture and the time
constexpr int kAbovePointer = 8;  // between the preview's bottom and the slider's top
}  // namespace

CSliderPreview::CSliderPreview(CVideoSliderCtrl* pSlider, std::function<std::string()> movieOf, QWidget* pParent)
    : QWidget(pParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_pSlider(pSlider),
      m_movieOf(std::move(movieOf)) {
  // Shown without activation and passed through by the mouse, so the slider keeps getting the
  // pointer's moves and presses.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_restTimer.setSingleShot(true);
  m_restTimer.setInterval(kRestMs);
  connect(&m_restTimer, &QTimer::timeout, this, [this] {
    // Each hover restarts this timer, so only a pointer resting kRestMs asks for the exact
    // picture.
    if (isVisible()) m_nLastRequest = m_pReader->Request(m_nTime, true);
  });
  // The QPointer lets the reader's callback, and the call it queues, tell whether the widget is
  // already gone.
  QPointer<CSliderPreview> self(this);
  m_pReader = std::make_unique<WYXPreviewReader>([self](const WYXPreviewReader::Picture& picture) {
    // On the reader's thread: the widget is reached only through its queue.
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, picture] {
          if (self) self->OnPicture(picture);
        },
        Qt::QueuedConnection);
  });
}

CSliderPreview::~CSliderPreview() {
  // The reader's thread ends before the widget goes; what it queued then
  // finds the pointer cleared.
  m_pReader.reset();
}

void CSliderPreview::OnHover(int nTime, const QPoint& ptGlobal) {
  const std::string movie = m_movieOf ? m_movieOf() : std::string();
  if (movie.empty() || !m_pSlider || !m_pSlider->isVisible()) {
    OnHoverEnded();
    return;
  }
  m_pReader->SetMovie(movie);
  // A hover that starts while hidden begins a new count of pictures shown.
  if (!isVisible()) m_nPictures = 0;
  m_nTime = nTime;
  m_ptPointer = ptGlobal;
  m_nLastRequest = m_pReader->Request(nTime, false);
  m_restTimer.start();
  Place(ptGlobal);
  if (!isVisible()) show();
  update();
}

void CSliderPreview::OnHoverEnded() {
  m_restTimer.stop();
  if (m_pReader) m_pReader->Cancel();
  m_nLastRequest = 0;
  m_nShownRequest = 0;
  m_image = QImage();
  if (isVisible()) {
    hide();
    QLOG("ui", "preview hidden");
  }
}

void CSliderPreview::OnPicture(const WYXPreviewReader::Picture& picture) {
  // A picture older than the one shown never replaces it; one for an
  // earlier pointer position still does while the pointer keeps moving.
  if (!isVisible() || m_nLastRequest == 0 || picture.nRequest <= m_nShownRequest) return;
  m_image = picture.image;
  m_bExact = picture.bExact;
  m_nShownRequest = picture.nRequest;
  ++m_nPictures;
  QLOG("ui", "preview %d ms: %s picture %dx%d", picture.nTime, picture.bExact ? "exact" : "quick",
       picture.image.width(), picture.image.height());
  Place(m_ptPointer);
  update();
  emit PictureShown();
}

QSize CSliderPreview::ContentSize() const {
  // Example: a 160x90 picture and a 40x15 time give 166 wide and 90+15+6+3 = 114 high.
  const QSize picture = m_image.isNull() ? QSize(0, 0) : m_image.size();
  const QSize text = fontMetrics().size(Qt::TextSingleLine, QStringLiteral("00:00"));
  return QSize(std::max(picture.width(), text.width()) + 2 * kMargin,
               picture.height() + text.height() + 2 * kMargin + (m_image.isNull() ? 0 : kMargin));
}

void CSliderPreview::Place(const QPoint& ptGlobal) {
  const QSize size = ContentSize();
  if (this->size() != size) resize(size);
  int top = ptGlobal.y() - size.height() - kAbovePointer;
  // Next to a slider, the top follows the slider, not the pointer's y, so the preview stays level
  // as the pointer wanders.
  if (m_pSlider) top = m_pSlider->mapToGlobal(QPoint(0, 0)).y() - size.height() - kAbovePointer;
  int left = ptGlobal.x() - size.width() / 2;
  if (QScreen* pScreen = QGuiApplication::screenAt(ptGlobal)) {
    const QRect area = pScreen->geometry();
    // The std::max pins a preview wider than the screen to the screen's left edge.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    // No room above: below the slider instead.
    if (top < area.top() && m_pSlider) top = m_pSlider->mapToGlobal(QPoint(0, m_pSlider->height())).y() + kAbovePointer;
  }
  move(left, top);
}

void CSliderPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().toolTipBase());
  painter.setPen(palette().toolTipText().color());
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  int y = kMargin;
  if (!m_image.isNull()) {
    painter.drawImage(QPoint((width() - m_image.width()) / 2, y), m_image);
    y += m_image.height() + kMargin;
  }
  // Negative times show as 00:00; 83500 ms gives 83 s, shown as 01:23.
  const int s = std::max(m_nTime, 0) / 1000;
  const QString text = QString::fromStdString(FormatPrintf("%02d:%02d", s / 60, s % 60));
  painter.drawText(QRect(0, y, width(), height() - y - kMargin), Qt::AlignCenter, text);
}
