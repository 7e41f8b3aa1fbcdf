// Hands converted frames from whoever fetches them (the movie worker while
// playing, the user-interface thread on a seek) to the paint, without the
// paint waiting for decoding or decoding waiting for the paint.
//
// Two buffers take turns: a new frame is converted into the one not shown,
// then becomes the shown one. Each buffer remembers which part of the
// picture changed since it was last written, so a frame that changed a
// small rectangle costs the conversion of that rectangle (plus what the
// previous frame changed). A paint leases the shown buffer; a buffer still
// leased by a paint is never written (a fresh one takes its place).
//
// Threads: one producer at a time (the movie window's m_frameLock), any
// number of leases; the internal lock is held only to swap pointers and
// counts.
#pragma once

#include <QImage>
#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/avi/BitmapRecords.h"

class FrameHandover {
  struct Buffer;

 public:
  FrameHandover() = default;
  FrameHandover(const FrameHandover&) = delete;
  FrameHandover& operator=(const FrameHandover&) = delete;

  // Converts the frame (see ConvertDibToImage) and makes it the one shown.
  // pChanged: the part of the picture (top-down) that differs from the frame
  // presented last, null when unknown. Returns the part of the picture that
  // must be repainted: pChanged (clipped), or the whole picture after a
  // change of size, format or colours. A frame that cannot be converted
  // leaves nothing shown and returns the whole picture too.
  // convert, when given, writes the whole picture into the image (of the
  // header's size, in the display format) in place of converting bits, and
  // says whether it did.
  using Converter = std::function<bool(QImage&)>;
  QRect Present(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits,
                const QRect* pChanged, const Converter& convert = {});
  // Nothing is shown any more; buffers no paint holds are freed.
  void Clear();
  // The pixel format later conversions produce (Format_RGB32 or
  // Format_ARGB32_Premultiplied, as the backing store holds); any thread.
  void SetDisplayFormat(QImage::Format format);

  // The paint's hold on the shown frame: while it lives the image is not
  // written. Must not outlive the hand-over.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    explicit operator bool() const { return m_pBuffer != nullptr; }
    const QImage& Image() const;

   private:
    friend class FrameHandover;
    Lease(FrameHandover* pOwner, std::shared_ptr<Buffer> pBuffer);
    FrameHandover* m_pOwner = nullptr;
    std::shared_ptr<Buffer> m_pBuffer;
  };
  // The frame shown now, or an empty lease when there is none.
  Lease Acquire();

 private:
  struct Buffer {
    QImage image;
    QRect stale;    // producer only: picture area this image lacks
    int users = 0;  // leases; under m_lock
  };
  // What decides whether an old buffer's pixels can be kept.
  struct Source {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::vector<RGBQUAD> colours;
    bool operator==(const Source&) const;
  };

  std::mutex m_lock;
  std::shared_ptr<Buffer> m_buffers[2];  // written by the producer under m_lock
  int m_nShown = -1;                     // index into m_buffers; under m_lock
  // A buffer a paint still held when its turn came, kept up to date in what
  // it lacks like the others: the next turn that finds its buffer held takes
  // it instead of making (and wholly converting) a new one. Under m_lock.
  std::shared_ptr<Buffer> m_spare;
  Source m_source;  // producer only
  std::atomic<int> m_format{QImage::Format_RGB32};
};
