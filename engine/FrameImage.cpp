/*
 * Converts uncompressed 8, 16, 24 and 32-bit bitmap rows into opaque 32-bit words, either into a
 * rectangle of an existing image or into a whole new one. GetLayout validates the header and
 * derives the row order and pitch. ConvertDibRect checks the target and clips the rectangle. It
 * builds an 8-bit palette lookup when needed, then hands each row's slice to the row function for
 * its depth. ConvertDibToImage allocates an image and converts its whole area through
 * ConvertDibRect.
 */
#include "engine/FrameImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

struct Layout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool topDown = false;
  std::size_t pitch = 0;  // bytes per stored row
};

bool GetLayout(const BITMAPINFOHEADER* h, Layout& l) {
  // INT32_MIN is refused because its absolute value does not fit an int.
  if (h == nullptr || h->biCompression != BI_RGB || h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN)
    return false;
  switch (h->biBitCount) {
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  l.width = h->biWidth;
  l.height = std::abs(h->biHeight);
  l.topDown = h->biHeight < 0;
  l.pitch = static_cast<std::size_t>(DibRowBytes(h->biWidth, h->biBitCount));
  return true;
}

void Row32(std::uint32_t* dst, const BYTE* src, int n) {
  int x = 0;
#if defined(__SSE2__)
  // The fourth byte of a 32-bit DIB pixel is not alpha; the screen shows it
  // opaque.
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
  // Four pixels per 16-byte load; the scalar loop below finishes the rest, or the whole row
  // without SSE2.
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(v, opaque));
  }
#endif
  for (; x < n; ++x) {
    std::uint32_t v;
    std::memcpy(&v, src + 4 * x, 4);
    dst[x] = v | kOpaque;
  }
}

void Row24(std::uint32_t* dst, const BYTE* src, int n) {
  // Four bytes at a time wherever a fourth byte exists within the row.
  int x = 0;
  // Stops one pixel short so the four-byte read never leaves the row. On a little-endian host the
  // extra byte is the next pixel's blue, landing in the top byte that kOpaque overwrites.
  for (; x + 1 < n; ++x) {
    std::uint32_t v;
    std::memcpy(&v, src + 3 * x, 4);
    dst[x] = v | kOpaque;
  }
  for (; x < n; ++x) {
    const BYTE* p = src + 3 * x;
    dst[x] = kOpaque | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  }
}

// 5-5-5 pixels (the top bit unused) to opaque words: each 5-bit channel
// widens to 8 bits by repeating its top bits. A table beats the arithmetic,
// which does not vectorise.
const std::uint32_t* Rgb555Table() {
  static const std::uint32_t* const table = [] {
    auto* t = new std::uint32_t[0x8000];
    for (std::uint32_t p = 0; p < 0x8000; ++p) {
      const std::uint32_t r = (p >> 10) & 0x1F, g = (p >> 5) & 0x1F, b = p & 0x1F;
      // Red 31 widens to 248 | 7 = 255, and red 16 to 128 | 4 = 132.
      t[p] = kOpaque | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
    }
    return t;
  }();
  return table;
}

void Row16(std::uint32_t* dst, const BYTE* src, int n) {
  const std::uint32_t* const table = Rgb555Table();
  for (int x = 0; x < n; ++x) {
    const std::uint32_t p = static_cast<std::uint32_t>(src[2 * x]) | static_cast<std::uint32_t>(src[2 * x + 1]) << 8;
    // Masking off the unused top bit keeps the index within the table's 0x8000 entries.
    dst[x] = table[p & 0x7FFF];
  }
}

void Row8(std::uint32_t* dst, const BYTE* src, int n, const std::uint32_t* lut) {
  for (int x = 0; x < n; ++x) dst[x] = lut[src[x]];
}

}  // namespace

bool ConvertDibRect(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits,
                    const QRect& rect, QImage& target) {
  Layout l;
  if (bits == nullptr || !GetLayout(header, l)) return false;
  if (target.width() != l.width || target.height() != l.height ||
      (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32_Premultiplied))
    return false;
  const QRect r = rect & QRect(0, 0, l.width, l.height);
  if (r.isEmpty()) return true;

  std::uint32_t lut[256];
  if (header->biBitCount == 8) {
    // Without colours, or with a negative count, n is 0 and every entry is opaque black, as are
    // indexes past the stored colours.
    const int n = colours ? std::clamp(colourCount, 0, 256) : 0;
    for (int i = 0; i < n; ++i)
      lut[i] = kOpaque | static_cast<std::uint32_t>(colours[i].rgbRed) << 16 |
               static_cast<std::uint32_t>(colours[i].rgbGreen) << 8 | colours[i].rgbBlue;
    std::fill(lut + n, lut + 256, kOpaque);
  }
  const auto* base = static_cast<const BYTE*>(bits);
  // 8-bit bitmaps give 1 and take the default case with the palette lookup.
  const int bpp = header->biBitCount / 8;
  const int n = r.width();
  const qsizetype dstPitch = target.bytesPerLine();
  auto* dstBase = reinterpret_cast<std::uint32_t*>(target.bits());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    // A bottom-up bitmap of height 480 supplies image row 0 from stored row 479.
    const std::size_t row = static_cast<std::size_t>(l.topDown ? y : l.height - 1 - y);
    const BYTE* src = base + row * l.pitch + static_cast<std::size_t>(r.left()) * bpp;
    // Rows step by bytesPerLine, which may exceed width * 4, so the offset is taken in bytes
    // before indexing pixels.
    auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<uchar*>(dstBase) + y * dstPitch) + r.left();
    switch (bpp) {
      case 4: Row32(dst, src, n); break;
      case 3: Row24(dst, src, n); break;
      case 2: Row16(dst, src, n); break;
      default: Row8(dst, src, n, lut); break;
    }
  }
  return true;
}

QImage ConvertDibToImage(const BITMAPINFOHEADER* header, const RGBQUAD* colours, int colourCount, const void* bits) {
  Layout l;
  if (bits == nullptr || !GetLayout(header, l)) return {};
  QImage image(l.width, l.height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  if (!ConvertDibRect(header, colours, colourCount, bits, image.rect(), image)) return {};
  return image;
}
