// The preview over the position slider: while the pointer hovers the
// slider, a small picture of the movie at the pointer's time, with the time
// as mm:ss, floats above the pointer. The quick picture (a key frame) comes
// at once; a pointer that rests for kRestMs gets the exact frame of a
// screen recording. It goes away when the pointer leaves the slider, on a
// press, when the slider is hidden (full screen without the toolbar) and
// when the movie closes.
//
// The pictures are read by a WYXPreviewReader on its own thread; they reach
// this widget queued to the user-interface thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "engine/WYXPreviewReader.h"

class CVideoSliderCtrl;

class CSliderPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRestMs = 150;

  // movieOf: the path of the movie with pictures to preview now, empty for
  // none (no movie, or sound only).
  CSliderPreview(CVideoSliderCtrl* pSlider, std::function<std::string()> movieOf, QWidget* pParent);
  ~CSliderPreview() override;

  // The slider's hover: the time under the pointer and its screen position.
  void OnHover(int nTime, const QPoint& ptGlobal);
  void OnHoverEnded();

  // What shows now, for tests.
  int Time() const { return m_nTime; }
  const QImage& Picture() const { return m_image; }
  bool IsExact() const { return m_bExact; }
  // Pictures arrived since the last hover began, for tests.
  int PicturesShown() const { return m_nPictures; }

 signals:
  void PictureShown();

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  void OnPicture(const WYXPreviewReader::Picture& picture);
  void Place(const QPoint& ptGlobal);
  QSize ContentSize() const;

  QPointer<CVideoSliderCtrl> m_pSlider;
  std::function<std::string()> m_movieOf;
  QTimer m_restTimer;
  int m_nTime = 0;
  unsigned m_nLastRequest = 0;  // the newest request; older pictures are dropped
  unsigned m_nShownRequest = 0;
  QImage m_image;
  bool m_bExact = false;
  int m_nPictures = 0;
  QPoint m_ptPointer;
  // Last: its thread may queue pictures until it is gone.
  std::unique_ptr<WYXPreviewReader> m_pReader;
};
