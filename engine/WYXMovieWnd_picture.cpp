#include <QImage>

#include "engine/WYXMovieWnd.h"

// The picture shown now, for the user to copy or save.

QImage WYXMovieWnd::ShownPicture() {
  if (!m_bHasFrame) return QImage();
  const FrameHandover::Lease frame = m_shownFrame.Acquire();
  if (!frame) return QImage();
  // A deep copy, made while the lease keeps the buffer from being written: a
  // shared one would make the next frame's conversion copy the buffer first.
  // The pixels are opaque, so the premultiplied form gives the same words.
  const QImage& image = frame.Image();
  return image.format() == QImage::Format_RGB32 ? image.copy() : image.convertToFormat(QImage::Format_RGB32);
}
