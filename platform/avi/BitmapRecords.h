// Device-independent bitmap records as stored in AVI 'strf' chunks and
// handed between the file service, the decoders and the painter.
#pragma once

#include "platform/base/WinTypes.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
// Compressed pictures that a bitmap may carry whole (not for display here).
constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;
// The suite's lossless screen codec, decoded by the movie file object itself
// and never by the file service; compared as four bytes (case matters).
constexpr FOURCC SCREEN_CODEC_FOURCC = MakeFourCC('w', 'y', 'x', 'c');

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// A palette entry as the platform's palette objects give it (red first).
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
#pragma pack(pop)

// The header sizes biSize (bcSize) tells apart: the old core header, the
// info header above, and the version 4 header that follows it with masks
// and colour space.
constexpr DWORD kDibCoreHeaderSize = 12;
constexpr DWORD kDibInfoHeaderSize = 40;
constexpr DWORD kDibV4HeaderSize = 108;

static_assert(sizeof(BITMAPINFOHEADER) == kDibInfoHeaderSize);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(PALETTEENTRY) == 4);

// Bytes per row of a bitmap: rows are padded to a multiple of 4 bytes.
constexpr std::int64_t DibRowBytes(std::int64_t width, std::int64_t bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}
