// The movie position slider of the transport toolbar: a horizontal slider
// without ticks in milliseconds of movie time. A left press on the channel
// puts the thumb's centre under the pointer and goes on as a drag of the
// thumb; the slider never keeps the keyboard focus, so the frame's keys stay
// in force. Its moves reach the toolbar as the trackbar codes below.
#pragma once

#include <QSlider>

// Scroll codes of a trackbar, as the toolbar receives them.
constexpr int TB_LINEUP = 0;
constexpr int TB_LINEDOWN = 1;
constexpr int TB_PAGEUP = 2;
constexpr int TB_PAGEDOWN = 3;
constexpr int TB_THUMBPOSITION = 4;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_TOP = 6;
constexpr int TB_BOTTOM = 7;
constexpr int TB_ENDTRACK = 8;

class CVideoSliderCtrl : public QSlider {
  Q_OBJECT

 public:
  explicit CVideoSliderCtrl(QWidget* pParent = nullptr);

  // Thumb and channel rectangles as the style lays them out now.
  QRect GetThumbRect() const;
  QRect GetChannelRect() const;

  // Where a press at x puts the thumb: its centre under the pointer, the
  // usable travel being the channel less one thumb width; clamped to the
  // range.
  static int ClickPosition(int nMin, int nMax, const QRect& rcThumb, const QRect& rcChannel, int x);

  // The frame's moves of the thumb: they never count as the user's.
  void SetRange(int nMin, int nMax);
  void SetPos(int nPos);

  // The last left press moved the thumb to the pointer.
  bool m_bClickPositioned = false;

 signals:
  // One trackbar code per step of the user's moves (TB_THUMBTRACK while the
  // thumb is dragged, TB_ENDTRACK when a drag, a paging press or a wheel step
  // ends).
  void HScroll(int nCode);
  void Resized();
  // The pointer over the slider without a button down: the time a click
  // there would give, and where the pointer is on the screen; ended when it
  // leaves, on a press, and when the slider is hidden.
  void Hovered(int nPos, const QPoint& ptGlobal);
  void HoverEnded();

 protected:
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void hideEvent(QHideEvent* pEvent) override;

 private:
  void OnActionTriggered(int nAction);

  bool m_bFramePositioning = false;  // inside SetPos
  bool m_bPaging = false;            // a press that pages until released
};
