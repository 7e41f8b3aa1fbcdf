// Every kind of bitmap the file service or the screen decoder can hand over,
// converted for the display: colours through tables and masks, row order,
// and the bounds of what is read.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/DibConvert.h"
#include "engine/WyDIB.h"

namespace {

// A bitmap built from raw pixel values (palette indices, or packed words).
struct RawDib {
  // The extra DWORDs (colour table or bit-field masks) follow the header directly, with nothing
  // after them.
  std::vector<BYTE> header;  // header, then table or masks
  std::vector<BYTE> bits;
  // The view holds only pointers and sizes, so the RawDib must outlive every use of it.
  DibView View() const { return DibView{header.data(), header.size(), bits.data(), bits.size()}; }
};

RawDib MakeRaw(int w, int h, int bitCount, DWORD compression, bool topDown, const std::vector<DWORD>& extra,
               DWORD clrUsed, const std::function<DWORD(int, int)>& value) {
  RawDib d;
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = w;
  bih.biHeight = topDown ? -h : h;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(bitCount);
  bih.biCompression = compression;
  bih.biClrUsed = clrUsed;
  // The header is sized to exactly what is stored, so headerBytes in the view limits how much
  // table or mask data the converter may read.
  d.header.resize(sizeof bih + 4 * extra.size());
  std::memcpy(d.header.data(), &bih, sizeof bih);
  if (!extra.empty()) std::memcpy(d.header.data() + sizeof bih, extra.data(), 4 * extra.size());
  const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(w, bitCount));
  d.bits.assign(pitch * h, 0);
  for (int y = 0; y < h; ++y) {
    BYTE* row = d.bits.data() + pitch * static_cast<std::size_t>(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const DWORD v = value(x, y);
      if (bitCount < 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
        // Sub-byte pixels fill each byte from its high bits; for example at 2 bits, x = 1 gives
        // bit 2 and a shift of 8 - 2 - 2 = 4.
        row[bit / 8] |= static_cast<BYTE>(v << (8 - bitCount - bit % 8));
      } else {
        // Wider pixels are stored least significant byte first, so a 16-bit value 0x7C1F becomes
        // bytes 0x1F, 0x7C.
        for (int b = 0; b < bitCount / 8; ++b) row[x * (bitCount / 8) + b] = static_cast<BYTE>(v >> (8 * b));
      }
    }
  }
  return d;
}

// Packs a colour in RGBQUAD memory order (blue, green, red, zero byte) as a little-endian DWORD;
// OR-ing 0xFF000000 onto it gives the same value as qRgb(r, g, b).
DWORD Quad(BYTE r, BYTE g, BYTE b) {
  return static_cast<DWORD>(b) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(r) << 16);
}

struct Case {
  const char* name;
  RawDib dib;
  std::function<QRgb(int, int)> want;
};

constexpr int kW = 13, kH = 5;  // odd width: rows carry padding

TEST(DibConvert, EveryDepthWithItsTableOrMasksIsDrawnUprightAndOpaque) {
  const std::vector<DWORD> two = {Quad(255, 0, 0), Quad(0, 0, 255)};
  const std::vector<DWORD> four = {Quad(0, 0, 0), Quad(10, 20, 30), Quad(200, 100, 50), Quad(255, 255, 255)};
  std::vector<DWORD> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(Quad(static_cast<BYTE>(i * 16), 0, static_cast<BYTE>(255 - i)));
  std::vector<DWORD> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = Quad(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i));
  // Index (x + 3y) mod n shifts the pattern from row to row, so a flipped or misaligned row gives
  // a different picture.
  auto index = [](int n) { return [n](int x, int y) { return static_cast<DWORD>((x + 3 * y) % n); }; };
  auto fromTable = [](std::vector<DWORD> t, int n) {
    return [t, n](int x, int y) { return 0xFF000000u | t[(x + 3 * y) % n]; };
  };
  // Packed values: red grows with x, green with y, blue fixed.
  auto r8 = [](int x) { return static_cast<BYTE>(x * 19); };
  auto g8 = [](int y) { return static_cast<BYTE>(y * 60); };

  // For 5-bit channels the expected 8-bit value repeats the top bits, e.g. x = 12 gives (12 << 3)
  // | (12 >> 2) = 99; the 6-bit green of 5-6-5 uses (y << 2) | (y >> 4).
  Case cases[] = {
      {"1-bit", MakeRaw(kW, kH, 1, BI_RGB, false, two, 0, index(2)), fromTable(two, 2)},
      {"2-bit", MakeRaw(kW, kH, 2, BI_RGB, false, four, 0, index(4)), fromTable(four, 4)},
      {"4-bit top-down", MakeRaw(kW, kH, 4, BI_RGB, true, sixteen, 0, index(16)), fromTable(sixteen, 16)},
      {"8-bit", MakeRaw(kW, kH, 8, BI_RGB, false, grey, 0, index(256)), fromTable(grey, 256)},
      {"16-bit 5-5-5",
       MakeRaw(kW, kH, 16, BI_RGB, false, {}, 0,
               [](int x, int y) { return static_cast<DWORD>((x << 10) | (y << 5) | 31); }),
       [](int x, int y) { return qRgb((x << 3) | (x >> 2), (y << 3) | (y >> 2), 255); }},
      {"16-bit bit fields 5-6-5",
       MakeRaw(kW, kH, 16, BI_BITFIELDS, false, {0xF800, 0x07E0, 0x001F}, 0,
               [](int x, int y) { return static_cast<DWORD>((x << 11) | (y << 5)); }),
       [](int x, int y) { return qRgb((x << 3) | (x >> 2), (y << 2) | (y >> 4), 0); }},
      {"32-bit bit fields R-G-B-x",
       MakeRaw(kW, kH, 32, BI_BITFIELDS, true, {0xFF000000, 0x00FF0000, 0x0000FF00}, 0,
               [&](int x, int y) {
                 // The low byte 0x11 lies outside all three masks, so it must not show; the blue
                 // mask 0xFF00 picks out 0x80.
                 return (static_cast<DWORD>(r8(x)) << 24) | (static_cast<DWORD>(g8(y)) << 16) | (0x80u << 8) | 0x11u;
               }),
       [&](int x, int y) { return qRgb(r8(x), g8(y), 0x80); }},
      {"24-bit", MakeRaw(kW, kH, 24, BI_RGB, false, {}, 0, [&](int x, int y) { return Quad(r8(x), g8(y), 7); }),
       [&](int x, int y) { return qRgb(r8(x), g8(y), 7); }},
      {"32-bit, unused byte not opaque",
       MakeRaw(kW, kH, 32, BI_RGB, true, {}, 0, [&](int x, int y) { return Quad(r8(x), g8(y), 9); }),
       [&](int x, int y) { return qRgb(r8(x), g8(y), 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must come out in the display format at the bitmap's size, with row 0 at the top
    // whichever way the rows are stored.
    const QImage image = DibConvert::ToImage(c.dib.View());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), DibConvert::kDisplayFormat);
    ASSERT_EQ(image.size(), QSize(kW, kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(image.pixel(x, y), c.want(x, y)) << x << "," << y;
  }
}

TEST(DibConvert, ColoursBeyondTheStoredTableAreBlack) {
  struct Bound {
    const char* name;
    int bitCount;
    DWORD clrUsed;
    std::size_t stored;  // table entries stored after the header
  } bounds[] = {
      {"8-bit, 256 announced (0), 2 stored", 8, 0, 2},
      {"8-bit, 200 announced, 3 stored", 8, 200, 3},
      {"4-bit, 3 announced and stored", 4, 3, 3},
      {"8-bit, more announced than the depth holds", 8, 100000, 256},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    std::vector<DWORD> table(b.stored);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = Quad(50, static_cast<BYTE>(i), 100);
    // The row is 2^bitCount pixels wide and pixel x holds index x, so every table slot is looked
    // at once.
    const int n = 1 << b.bitCount;
    RawDib dib = MakeRaw(n, 1, b.bitCount, BI_RGB, false, table, b.clrUsed, [](int x, int) { return DWORD(x); });
    // Exactly what is stored, so a read beyond it shows under a sanitizer.
    std::vector<BYTE> exact(dib.header.begin(), dib.header.end());
    const QImage image = DibConvert::ToImage(DibView{exact.data(), exact.size(), dib.bits.data(), dib.bits.size()});
    ASSERT_FALSE(image.isNull());
    // The usable count is biClrUsed, or 2^bitCount when it is 0, capped at 2^bitCount; e.g. 200
    // announced with 3 stored colours only indices 0 to 2, and the rest must be black.
    const std::size_t used = std::min<std::size_t>(b.clrUsed ? b.clrUsed : n, n);
    for (int x = 0; x < n; ++x) {
      const bool coloured = static_cast<std::size_t>(x) < std::min(used, b.stored);
      EXPECT_EQ(image.pixel(x, 0), coloured ? qRgb(50, x, 100) : qRgb(0, 0, 0)) << "index " << x;
    }
  }
}

TEST(DibConvert, BitmapsThatCannotBeShownGiveNoImage) {
  const RawDib good = MakeRaw(kW, kH, 24, BI_RGB, false, {}, 0, [](int, int) { return 0u; });
  // Copies the good 24-bit bitmap and edits its header in place, so each refusal differs from a
  // showable bitmap in one field.
  auto with = [&](const std::function<void(BITMAPINFOHEADER&)>& change) {
    RawDib d = good;
    change(*reinterpret_cast<BITMAPINFOHEADER*>(d.header.data()));
    return d;
  };
  const RawDib fields =
      MakeRaw(kW, kH, 16, BI_BITFIELDS, false, {0xF800, 0x07E0, 0x001F}, 0, [](int, int) { return 0u; });
  struct Refusal {
    const char* name;
    DibView view;
    // The array keeps its own copy of each bitmap, and the views are taken from those copies after
    // construction so that they point into buffers still alive during the checks.
    RawDib keep;
  } refusals[] = {
      {"rows missing", {}, good},
      {"bit-field masks not stored", {}, fields},
      {"12 bits", {}, with([](BITMAPINFOHEADER& h) { h.biBitCount = 12; })},
      {"run-length compression", {}, with([](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; })},
      {"24-bit bit fields", {}, with([](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; })},
      {"no width", {}, with([](BITMAPINFOHEADER& h) { h.biWidth = 0; })},
      {"far too large", {}, with([](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 0x7FFFFFFF; })},
      {"header size unknown", {}, with([](BITMAPINFOHEADER& h) { h.biSize = 30; })},
  };
  refusals[0].view = refusals[0].keep.View();
  // One byte short of the rows the header calls for.
  refusals[0].view.bitsBytes -= 1;
  refusals[1].view = refusals[1].keep.View();
  // Claims only two of the three 4-byte masks that 16-bit bit fields need.
  refusals[1].view.headerBytes = sizeof(BITMAPINFOHEADER) + 8;
  for (std::size_t i = 2; i < std::size(refusals); ++i) refusals[i].view = refusals[i].keep.View();
  for (const Refusal& r : refusals) EXPECT_TRUE(DibConvert::ToImage(r.view).isNull()) << r.name;
  // The unchanged bitmap converts, so each refusal above comes from its one change.
  EXPECT_FALSE(DibConvert::ToImage(good.View()).isNull());
}

TEST(DibConvert, CoreHeadersCarryThreeByteColours) {
  std::vector<BYTE> header(12 + 3 * 2, 0);
  // A 12-byte core header of 16-bit fields: size split over two words, then width 3, height 2, one
  // plane, 1 bit.
  const WORD fields[] = {12, 0, 3, 2, 1, 1};  // size (low, high), width, height, planes, bits
  std::memcpy(header.data(), fields, sizeof fields);
  const BYTE colours[] = {0, 0, 255, 255, 0, 0};  // blue, green, red: red, then blue
  std::memcpy(header.data() + 12, colours, sizeof colours);
  // Rows of 1-bit pixels are padded to 4 bytes; the height is positive, so the bottom row comes
  // first, and 0x40 sets only pixel 1 while 0x80 sets only pixel 0.
  const std::vector<BYTE> bits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row 0,1,0; top row 1,0,0
  const QImage image = DibConvert::ToImage(DibView{header.data(), header.size(), bits.data(), bits.size()});
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
}

TEST(WyDIBTest, ConvertsOncePerAttachAndRefreshReadsTheMemoryAgain) {
  // Two stored colours and biClrUsed 2; every pixel starts at index 0.
  RawDib d = MakeRaw(4, 2, 8, BI_RGB, false, {Quad(1, 2, 3), Quad(4, 5, 6)}, 2, [](int, int) { return 0u; });
  WyDIB dib;
  ASSERT_TRUE(dib.Attach(reinterpret_cast<const BITMAPINFO*>(d.header.data()), d.bits.data(), 0, d.header.size()));
  EXPECT_EQ(dib.GetImage().pixel(0, 0), qRgb(1, 2, 3));
  d.bits[0] = 1;  // bottom-left pixel, written in place by a decoder
  // GetImage still gives the picture converted at Attach, so the change made in memory does not
  // show yet.
  EXPECT_EQ(dib.GetImage().pixel(0, 1), qRgb(1, 2, 3));
  dib.Refresh();
  EXPECT_EQ(dib.GetImage().pixel(0, 1), qRgb(4, 5, 6));
}

}  // namespace
