#include "engine/WYXMovieWnd.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "media/WYXAviFile.h"

// Presentation: the current frame, scaled and centred, the background around
// it, and the movie's palette.

namespace {

QColor ToQColor(COLORREF cr) { return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr)); }

}  // namespace

// ---------------------------------------------------------------------------
// Presentation.

void WYXMovieWnd::PrepareDC(QPainter& /*painter*/) {}

void WYXMovieWnd::RebuildPalette() {
  m_palette.assign(256, PALETTEENTRY{0, 0, 0, 0});
  const int nStream = m_nVideoStream;
  if (const RGBQUAD* pTable = IsValidVideoStream(nStream) ? m_file->GetColourTable(nStream) : nullptr) {
    for (int i = 0; i < 256; ++i)
      m_palette[i] = PALETTEENTRY{pTable[i].rgbRed, pTable[i].rgbGreen, pTable[i].rgbBlue, 0};
  }
}

void WYXMovieWnd::DrawFrame(QPainter& painter) {
  const QRect client = GetClientRect();
  painter.setClipRect(client);
  const QColor back = ToQColor(m_crBack);
  // The frame as converted when it arrived; decoding goes on meanwhile.
  const FrameHandover::Lease frame = m_bHasFrame ? m_shownFrame.Acquire() : FrameHandover::Lease();
  if (!frame) {
    painter.fillRect(client, back);
    m_lastLayout = PaintLayout{};
    return;
  }
  PrepareDC(painter);

  if (m_bUsePalette && m_bPaletteChanged) {
    // The colour table belongs to the file, which a fetch may be updating;
    // the paint never waits for one, the next paint rebuilds instead.
    std::unique_lock frameLock(m_frameLock, std::try_to_lock);
    if (frameLock.owns_lock() && m_bPaletteChanged.exchange(false)) RebuildPalette();
  }

  const QImage& image = frame.Image();
  const int w = image.width();
  const int h = image.height();
  const int cw = client.width();
  const int ch = client.height();
  int dw = w;
  int dh = h;
  const DWORD dwOptions = m_dwOptions;
  const bool bScale = ((dwOptions & MOVIE_OPT_SHRINK_TO_FIT) && (cw < w || ch < h)) ||
                      ((dwOptions & MOVIE_OPT_STRETCH_TO_FIT) && (cw > w || ch > h));
  if (bScale && w > 0 && h > 0) {
    const float sx = static_cast<float>(cw) / static_cast<float>(w);
    const float sy = static_cast<float>(ch) / static_cast<float>(h);
    const float s = std::min(sx, sy);
    dw = static_cast<int>(static_cast<float>(w) * s);
    dh = static_cast<int>(static_cast<float>(h) * s);
  }
  int x = 0;
  int y = 0;
  bool bFill = false;
  if (dw < cw) {
    x = (cw - dw) / 2;
    bFill = true;
  }
  if (dh < ch) {
    y = (ch - dh) / 2;
    bFill = true;
  }
  if (dw > 0 && dh > 0) {
    painter.save();
    // The picture is opaque: it replaces what is under it. Said so, an
    // unscaled picture in the backing store's format is drawn as a plain
    // copy of rows; blending it over would test every pixel's alpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (dw == w && dh == h) {
      painter.drawImage(QPoint(x, y), image);
    } else {
      // Nearest-neighbour scaling (no colour averaging), as COLORONCOLOR.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(QRect(x, y, dw, dh), image);
    }
    painter.restore();
  }
  const QPointF origin = painter.transform().map(QPointF(0, 0)) - QPointF(client.topLeft());
  m_lastLayout = PaintLayout{image.size(), QRect(x, y, dw, dh), origin.toPoint()};

  if (bFill) {
    // Around the picture only, in the scrolled coordinates.
    QRect area(0, 0, cw, ch);
    if (origin != QPointF(0, 0)) {
      area.setRight(area.right() - static_cast<int>(origin.x()));
      area.setBottom(area.bottom() - static_cast<int>(origin.y()));
    }
    painter.save();
    painter.setClipRegion(QRegion(area).subtracted(QRegion(x, y, dw, dh)), Qt::IntersectClip);
    painter.fillRect(area, back);
    painter.restore();
  }
}

void WYXMovieWnd::paintEvent(QPaintEvent* /*pEvent*/) {
  QPainter painter(this);
  // Later frames are converted to the backing store's own pixel format, so
  // that drawing them is a plain copy (see DrawFrame).
  if (QBackingStore* pStore = backingStore())
    if (QPaintDevice* pDevice = pStore->paintDevice(); pDevice && pDevice->devType() == QInternal::Image)
      m_shownFrame.SetDisplayFormat(static_cast<QImage*>(pDevice)->format());
  // Whatever the client area leaves (the corner between two scroll bars).
  const QRect client = GetClientRect();
  if (client != rect()) {
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(client)));
    painter.fillRect(rect(), palette().window());
    painter.restore();
  }
  DrawFrame(painter);
}

void WYXMovieWnd::OnPaletteChanged(QWidget* pChangedBy) {
  if (pChangedBy != this) update();
}

void WYXMovieWnd::OnQueryNewPalette() {
  // True-colour output realises nothing, so no entry ever changes and no
  // repaint is needed; the palette itself is kept current by DrawFrame.
}
