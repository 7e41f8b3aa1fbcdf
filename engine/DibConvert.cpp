/*
 * Reads a bitmap header from raw little-endian bytes, works out how large its colour table and
 * masks are, and decodes its rows into a top-down QImage in the display format. ReadGeometry turns
 * core and info-style headers into one Geometry. TableEntries and Channel turn its colour count
 * and bit masks into lookups. ToImage checks compression, depth, size and the stored byte counts
 * before it reads any pixel, then decodes row by row according to the bit count.
 */
#include "engine/DibConvert.h"

#include <algorithm>
#include <cstring>

namespace {

DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

struct Geometry {
  DWORD headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // positive
  bool topDown = false;
  int bitCount = 0;
  DWORD compression = BI_RGB;
  DWORD coloursUsed = 0;
};

bool ReadGeometry(const BYTE* h, std::size_t readable, Geometry& g) {
  if (!h || readable < 4) return false;
  g.headerSize = Le32(h);
  // Core headers hold unsigned 16-bit width and height, so their rows are always bottom-up, and
  // they carry no compression or colour count.
  if (g.headerSize == kDibCoreHeaderSize) {
    if (readable < kDibCoreHeaderSize) return false;
    g.width = Le16(h + 4);
    g.height = Le16(h + 6);
    g.bitCount = Le16(h + 10);
    return true;
  }
  // Info headers and their later, longer versions start alike.
  if (g.headerSize < kDibInfoHeaderSize || g.headerSize > 4096 || readable < g.headerSize) return false;
  g.width = static_cast<LONG>(Le32(h + 4));
  // Read as a signed value and held in 64 bits, so negating the most negative height cannot
  // overflow.
  const std::int64_t height = static_cast<LONG>(Le32(h + 8));
  g.topDown = height < 0;
  g.height = height < 0 ? -height : height;
  g.bitCount = Le16(h + 14);
  g.compression = Le32(h + 16);
  g.coloursUsed = Le32(h + 32);
  return true;
}

// Entries a colour table of this header announces.
std::size_t TableEntries(const Geometry& g) {
  if (g.bitCount > 8) return 0;
  // At 4 bits this is 16: an info header announcing 20 colours is cut to 16, and one announcing 0
  // gets all 16.
  const std::size_t full = std::size_t{1} << g.bitCount;
  if (g.headerSize == kDibCoreHeaderSize || g.coloursUsed == 0) return full;
  return std::min<std::size_t>(g.coloursUsed, full);
}

struct Channel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;
  int bits = 0;  // width of a contiguous mask; 0 for one with gaps
  explicit Channel(DWORD m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
    // max & (max + 1) is zero only when max is a run of ones, whose length goes to bits: 0x1F
    // gives 5, while 0x5 keeps 0.
    if ((static_cast<std::uint64_t>(max) & (static_cast<std::uint64_t>(max) + 1)) == 0)
      while ((static_cast<std::uint64_t>(max) >> bits) != 0) ++bits;
  }
  BYTE operator()(DWORD v) const {
    if (!max) return 0;
    const std::uint64_t c = (v & mask) >> shift;
    if (bits >= 8) return static_cast<BYTE>(c >> (bits - 8));
    if (bits > 0) {
      // The high bits repeated into the low ones, as 5-5-5 and 5-6-5
      // pictures are shown everywhere else (full white stays full white).
      std::uint32_t r = 0;
      int filled = 0;
      // For 5 bits, 16 becomes 1000010000 (528) after two passes, and 528 >> 2 gives 132; 31 gives
      // 255.
      for (; filled < 8; filled += bits) r = (r << bits) | static_cast<std::uint32_t>(c);
      return static_cast<BYTE>(r >> (filled - 8));
    }
    // Masks with gaps scale linearly with rounding: mask 0x5 gives max 5, and its value 4 becomes
    // (1020 + 2) / 5 = 204.
    return static_cast<BYTE>((c * 255 + max / 2) / max);
  }
};

}  // namespace

std::size_t DibConvert::AnnouncedHeaderBytes(const void* header, std::size_t readable) {
  Geometry g;
  if (!ReadGeometry(static_cast<const BYTE*>(header), readable, g)) return 0;
  // An 8-bit info header with no colour count announces 40 + 4 * 256 = 1064 bytes; core tables use
  // 3-byte entries instead.
  if (g.headerSize == kDibCoreHeaderSize) return kDibCoreHeaderSize + 3 * TableEntries(g);
  if (g.compression == BI_BITFIELDS && g.headerSize == kDibInfoHeaderSize) return kDibInfoHeaderSize + 12;
  return g.headerSize + 4 * TableEntries(g);
}

QImage DibConvert::ToImage(const DibView& dib) {
  const auto* header = static_cast<const BYTE*>(dib.header);
  const auto* bits = static_cast<const BYTE*>(dib.bits);
  Geometry g;
  if (!bits || !ReadGeometry(header, dib.headerBytes, g)) return {};
  // The product is taken in 64 bits, so two large 32-bit sides cannot overflow before the
  // kMaxPixels test.
  if (g.width <= 0 || g.height <= 0 || g.width * g.height > kMaxPixels) return {};

  const bool fields = g.compression == BI_BITFIELDS;
  if (fields) {
    if (g.bitCount != 16 && g.bitCount != 32) return {};
  } else if (g.compression != BI_RGB) {
    return {};
  }
  switch (g.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return {};
  }

  const std::int64_t pitch = DibRowBytes(g.width, g.bitCount);
  if (dib.bitsBytes != SIZE_MAX && static_cast<std::uint64_t>(pitch * g.height) > dib.bitsBytes) return {};

  // The colours: table entries that are stored, black for the rest.
  QRgb table[256];
  std::fill(std::begin(table), std::end(table), qRgb(0, 0, 0));
  if (g.bitCount <= 8) {
    const std::size_t entrySize = g.headerSize == kDibCoreHeaderSize ? 3 : 4;
    // ReadGeometry has already required headerBytes to reach the header size, so this cannot wrap;
    // only whole stored entries count.
    const std::size_t stored = (dib.headerBytes - g.headerSize) / entrySize;
    const std::size_t n = std::min(TableEntries(g), stored);
    const BYTE* t = header + g.headerSize;
    for (std::size_t i = 0; i < n; ++i) table[i] = qRgb(t[i * entrySize + 2], t[i * entrySize + 1], t[i * entrySize]);
  }
  Channel red(0x7C00), green(0x03E0), blue(0x001F);  // 5-5-5 without masks
  if (fields) {
    // After a 40-byte header the three masks follow it; longer headers hold them.
    if (dib.headerBytes < kDibInfoHeaderSize + 12) return {};
    red = Channel(Le32(header + 40));
    green = Channel(Le32(header + 44));
    blue = Channel(Le32(header + 48));
  } else if (g.bitCount == 32) {
    red = Channel(0x00FF0000);
    green = Channel(0x0000FF00);
    blue = Channel(0x000000FF);
  }

  QImage image(static_cast<int>(g.width), static_cast<int>(g.height), kDisplayFormat);
  if (image.isNull()) return {};
  const int width = static_cast<int>(g.width);
  for (int y = 0; y < image.height(); ++y) {
    const BYTE* src = bits + pitch * (g.topDown ? y : g.height - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    switch (g.bitCount) {
      case 1:
      case 2:
      case 4: {
        const int bpp = g.bitCount;
        const unsigned mask = (1u << bpp) - 1;
        for (int x = 0; x < width; ++x) {
          const std::size_t bit = static_cast<std::size_t>(x) * bpp;
          // Pixels fill each byte from its high bits: at 4 bits, x = 1 starts at bit 4 and shifts
          // by 8 - 4 - 4 = 0, taking the low nibble.
          dst[x] = table[(src[bit / 8] >> (8 - bpp - bit % 8)) & mask];
        }
        break;
      }
      case 8:
        for (int x = 0; x < width; ++x) dst[x] = table[src[x]];
        break;
      case 16:
        for (int x = 0; x < width; ++x) {
          const DWORD v = Le16(src + 2 * x);
          dst[x] = qRgb(red(v), green(v), blue(v));
        }
        break;
      case 24:
        for (int x = 0; x < width; ++x) dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      case 32:
        if (!fields) {
          // Blue, green, red, unused: the display's own layout once the unused byte is opaque.
          std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);
          for (int x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
        } else {
          for (int x = 0; x < width; ++x) {
            const DWORD v = Le32(src + 4 * x);
            dst[x] = qRgb(red(v), green(v), blue(v));
          }
        }
        break;
    }
  }
  return image;
}
