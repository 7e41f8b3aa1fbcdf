// Turns a device-independent bitmap into the picture the window draws: a
// top-down QImage in the display's 32-bit format. Done once for each new
// frame, so painting only copies or scales a ready image.
//
// Drawn: BI_RGB at 1, 2, 4 and 8 bits with their colour table, 16 (5-5-5),
// 24 and 32 bits; BI_BITFIELDS at 16 and 32 bits with their masks. Core
// (12-byte) headers carry 3-byte colour entries.
//
// Nothing is read beyond what the caller says is there: the colour table and
// the masks only as far as headerBytes reaches (missing colours are black),
// the rows only as far as bitsBytes reaches.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

#include "platform/avi/BitmapRecords.h"

struct DibView {
  const void* header = nullptr;      // the bitmap header, followed by its colour table or masks
  std::size_t headerBytes = 0;       // bytes stored from header on (header, table, masks)
  const void* bits = nullptr;        // the pixel rows, bottom-up unless the height is negative
  std::size_t bitsBytes = SIZE_MAX;  // bytes of rows stored; SIZE_MAX: as many as the geometry needs
};

class DibConvert {
 public:
  // The picture, or a null image when the bitmap cannot be shown (unknown
  // header or depth, a picture larger than kMaxPixels, rows or masks missing).
  static QImage ToImage(const DibView& dib);
  // The bytes of header, colour table and masks a header announces for
  // itself (for callers that do not know how much was stored); 0 when the
  // header is of no known kind.
  static std::size_t AnnouncedHeaderBytes(const void* header, std::size_t readable);

  static constexpr QImage::Format kDisplayFormat = QImage::Format_RGB32;
  static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;
};
