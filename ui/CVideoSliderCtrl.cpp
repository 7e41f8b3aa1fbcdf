#include "ui/CVideoSliderCtrl.h"

#include <QCursor>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "engine/AppMainWindow.h"
#include "platform/base/MulDiv.h"

CVideoSliderCtrl::CVideoSliderCtrl(QWidget* pParent) : QSlider(Qt::Horizontal, pParent) {
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setMinimumWidth(1);
  setMouseTracking(true);  // for the hover preview
  connect(this, &QAbstractSlider::sliderMoved, this, [this] {
    // QAbstractSlider also reports a value set during a drag as a move.
    if (!m_bFramePositioning) emit HScroll(TB_THUMBTRACK);
  });
  connect(this, &QAbstractSlider::sliderReleased, this, [this] {
    emit HScroll(TB_THUMBPOSITION);
    emit HScroll(TB_ENDTRACK);
  });
  connect(this, &QAbstractSlider::actionTriggered, this, &CVideoSliderCtrl::OnActionTriggered);
}

QRect CVideoSliderCtrl::GetThumbRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect CVideoSliderCtrl::GetChannelRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

int CVideoSliderCtrl::ClickPosition(int nMin, int nMax, const QRect& rcThumb, const QRect& rcChannel, int x) {
  const int tw = rcThumb.width();
  // MulDiv gives -1 for a channel no wider than the thumb: the minimum.
  int pos = nMin + MulDiv(nMax - nMin, x - rcChannel.left() - tw / 2, rcChannel.width() - tw);
  if (pos < nMin) pos = nMin;
  if (pos > nMax) pos = nMax;
  return pos;
}

void CVideoSliderCtrl::SetRange(int nMin, int nMax) {
  m_bFramePositioning = true;
  setRange(nMin, nMax);
  m_bFramePositioning = false;
}

void CVideoSliderCtrl::SetPos(int nPos) {
  m_bFramePositioning = true;
  setValue(nPos);
  m_bFramePositioning = false;
}

void CVideoSliderCtrl::mouseMoveEvent(QMouseEvent* pEvent) {
  QSlider::mouseMoveEvent(pEvent);
  if (pEvent->buttons() != Qt::NoButton || maximum() <= minimum()) return;
  const int x = pEvent->position().toPoint().x();
  emit Hovered(ClickPosition(minimum(), maximum(), GetThumbRect(), GetChannelRect(), x),
               pEvent->globalPosition().toPoint());
}

void CVideoSliderCtrl::leaveEvent(QEvent* pEvent) {
  QSlider::leaveEvent(pEvent);
  // On X11 the preview's own window coming up sends the slider a leave
  // while the pointer stays on it: only a pointer that went counts.
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  emit HoverEnded();
}

void CVideoSliderCtrl::hideEvent(QHideEvent* pEvent) {
  QSlider::hideEvent(pEvent);
  emit HoverEnded();
}

void CVideoSliderCtrl::mousePressEvent(QMouseEvent* pEvent) {
  emit HoverEnded();
  if (pEvent->button() != Qt::LeftButton) {
    QSlider::mousePressEvent(pEvent);
    return;
  }
  const QRect rcThumb = GetThumbRect();
  const QRect rcChannel = GetChannelRect();
  const QPoint pt = pEvent->position().toPoint();
  // The channel's right edge is exclusive, as the rectangle's width counts.
  if (rcThumb.contains(pt) || pt.x() < rcChannel.left() || pt.x() >= rcChannel.left() + rcChannel.width()) {
    m_bClickPositioned = false;
    QSlider::mousePressEvent(pEvent);
  } else {
    SetPos(ClickPosition(minimum(), maximum(), rcThumb, rcChannel, pt.x()));
    m_bClickPositioned = true;
    // The thumb is now under the pointer's x; the press goes on as one on the
    // thumb, at its height, so that the slider drags it from here.
    const QRect rcMoved = GetThumbRect();
    const QPointF at(pEvent->position().x(), rcMoved.center().y());
    QMouseEvent onThumb(pEvent->type(), at, pEvent->scenePosition(), pEvent->globalPosition(), pEvent->button(),
                        pEvent->buttons(), pEvent->modifiers(), pEvent->pointingDevice());
    QSlider::mousePressEvent(&onThumb);
    pEvent->setAccepted(onThumb.isAccepted());
  }
  m_bPaging = pEvent->isAccepted() && !isSliderDown() && repeatAction() != SliderNoAction;
}

void CVideoSliderCtrl::mouseReleaseEvent(QMouseEvent* pEvent) {
  QSlider::mouseReleaseEvent(pEvent);
  if (m_bPaging && !(pEvent->buttons() & Qt::LeftButton)) {
    m_bPaging = false;
    emit HScroll(TB_ENDTRACK);
  }
}

void CVideoSliderCtrl::wheelEvent(QWheelEvent* pEvent) {
  QSlider::wheelEvent(pEvent);
  // Accepted only when the thumb moved.
  if (pEvent->isAccepted()) emit HScroll(TB_ENDTRACK);
}

void CVideoSliderCtrl::OnActionTriggered(int nAction) {
  switch (nAction) {
    case SliderSingleStepSub: emit HScroll(TB_LINEUP); break;
    case SliderSingleStepAdd: emit HScroll(TB_LINEDOWN); break;
    case SliderPageStepSub: emit HScroll(TB_PAGEUP); break;
    case SliderPageStepAdd: emit HScroll(TB_PAGEDOWN); break;
    case SliderToMinimum: emit HScroll(TB_TOP); break;
    case SliderToMaximum: emit HScroll(TB_BOTTOM); break;
    default: break;
  }
}

void CVideoSliderCtrl::focusInEvent(QFocusEvent* pEvent) {
  QSlider::focusInEvent(pEvent);
  if (QWidget* pMain = GetAppMainWindow()) pMain->setFocus(Qt::OtherFocusReason);
}

void CVideoSliderCtrl::resizeEvent(QResizeEvent* pEvent) {
  QSlider::resizeEvent(pEvent);
  emit Resized();
}
