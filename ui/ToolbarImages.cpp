/*
 * Draws the transport toolbar's images as vector paths on a 20 x 20 grid and wraps them in icon
 * engines. Glyph gives each image's filled outline. PaintToolbarImage maps the grid onto the
 * target rectangle and fills that outline; it strokes the cross and the speaker's waves instead.
 * ToolbarImageEngine holds only the image number and repaints through PaintToolbarImage for every
 * size and mode an icon is asked for.
 */
#include "ui/ToolbarImages.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "res/CommandTable.h"

namespace {

// The enumerators' order is the image numbering used by ToolbarImageIcon; kBlank draws nothing and
// kExit has no path, since it is drawn with strokes.
enum Image { kPlay, kPause, kStop, kBegin, kRewind, kForward, kEnd, kBlank, kSpeaker, kExit };

const QColor kGlyph(0x20, 0x30, 0x48);
const QColor kExitGlyph(0xb0, 0x20, 0x20);
const QColor kDisabled(0xa0, 0xa0, 0xa0);

QPainterPath Triangle(QPointF a, QPointF b, QPointF c) {
  QPainterPath p;
  p.moveTo(a);
  p.lineTo(b);
  p.lineTo(c);
  p.closeSubpath();
  return p;
}

QPainterPath Box(qreal x, qreal y, qreal w, qreal h) {
  QPainterPath p;
  p.addRect(x, y, w, h);
  return p;
}

// The image's filled outline on the 20 x 20 grid. Straight edges lie on whole
// grid lines so that they stay sharp at 1x.
QPainterPath Glyph(int nImage) {
  // kBlank, kExit and numbers outside the enum fall to the empty path.
  switch (nImage) {
    case kPlay: return Triangle({6, 4}, {16, 10}, {6, 16});
    // united merges the two bars into one path, which is then filled in a single call.
    case kPause: return Box(5, 4, 4, 12).united(Box(11, 4, 4, 12));
    case kStop: return Box(5, 5, 10, 10);
    case kBegin: return Box(4, 5, 2, 10).united(Triangle({16, 5}, {7, 10}, {16, 15}));
    case kRewind: return Triangle({10, 5}, {2, 10}, {10, 15}).united(Triangle({18, 5}, {10, 10}, {18, 15}));
    case kForward: return Triangle({2, 5}, {10, 10}, {2, 15}).united(Triangle({10, 5}, {18, 10}, {10, 15}));
    case kEnd: return Triangle({4, 5}, {13, 10}, {4, 15}).united(Box(14, 5, 2, 10));
    case kSpeaker: {
      QPainterPath p;
      p.moveTo(3, 7);
      p.lineTo(6, 7);
      p.lineTo(11, 3);
      p.lineTo(11, 17);
      p.lineTo(6, 13);
      p.lineTo(3, 13);
      p.closeSubpath();
      return p;
    }
    default: return QPainterPath();
  }
}

class ToolbarImageEngine : public QIconEngine {
 public:
  explicit ToolbarImageEngine(int nImage) : m_nImage(nImage) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // Every mode except Disabled is drawn in the enabled colours; the icon state plays no part.
    PaintToolbarImage(*painter, rect, m_nImage, mode != QIcon::Disabled);
  }

  // Painted at the pixel size asked for, so a 2x screen gets 40 x 40 pixels
  // drawn from the paths rather than 20 x 20 scaled up.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // The transparent fill leaves only the glyph covering the button's background.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  QIconEngine* clone() const override { return new ToolbarImageEngine(m_nImage); }
  QString key() const override { return QStringLiteral("quorvix-toolbar"); }

 private:
  int m_nImage;
};

}  // namespace

void PaintToolbarImage(QPainter& painter, const QRectF& rc, int nImage, bool bEnabled) {
  // Blank, out-of-range and empty-rectangle cases return before any painter state changes.
  if (nImage < 0 || nImage >= kToolbarImageCount || nImage == kBlank || rc.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(rc.topLeft());
  // The scale maps grid units onto rc: a rectangle twice kToolbarButtonSize on each side doubles
  // every grid coordinate.
  painter.scale(rc.width() / kToolbarButtonSize, rc.height() / kToolbarButtonSize);
  // The disabled grey overrides the exit red.
  const QColor colour = !bEnabled ? kDisabled : nImage == kExit ? kExitGlyph : kGlyph;
  if (nImage == kExit) {
    // The pen width is in grid units, so the cross thickens with the rectangle.
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5, 5), QPointF(15, 15));
    painter.drawLine(QPointF(15, 5), QPointF(5, 15));
  } else {
    painter.fillPath(Glyph(nImage), colour);
    if (nImage == kSpeaker) {
      painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      // Angles are in sixteenths of a degree: starting at -50° and spanning 100° draws the
      // ellipse's right side, from -50° to +50°.
      painter.drawArc(QRectF(9, 6.5, 6, 7), -50 * 16, 100 * 16);
      painter.drawArc(QRectF(9, 4, 9, 12), -50 * 16, 100 * 16);
    }
  }
  // restore undoes the antialiasing, translation, scale, pen and brush for the caller.
  painter.restore();
}

// The QIcon takes ownership of the engine.
QIcon ToolbarImageIcon(int nImage) { return QIcon(new ToolbarImageEngine(nImage)); }
