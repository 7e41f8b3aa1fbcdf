/*
 * Draws deterministic test pictures into a DIB byte buffer. Each function wraps the buffer in a
 * Canvas, which clips coordinates and turns 0xRRGGBB colours into the 8-, 16-, 24- or 32-bit pixel
 * layout, and draws from a Random seeded by the caller, so one seed gives one picture.
 * MakeScreenPicture paints a whole desktop, while ChangeScreenPicture and TypeOnScreenPicture draw
 * over an existing buffer. TypeOnScreenPicture draws only the change for its frame, so its calls
 * need frames in order from 0 on the same buffer.
 */
#include "tools/moviewriter/ScreenPictures.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/avi/BitmapRecords.h"

namespace {

// Raw engine output only: the standard distributions differ between libraries.
class Random {
 public:
  explicit Random(std::uint32_t seed) : m_engine(seed) {}
  // For n <= 0 the engine is not advanced, so such calls leave later draws unchanged; otherwise
  // the result is 0..n-1.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(m_engine() % static_cast<std::uint32_t>(n)); }
  std::uint32_t Colour() { return m_engine() & 0xFFFFFF; }

 private:
  std::mt19937 m_engine;
};

class Canvas {
 public:
  // The height's sign only says which way rows run, so the canvas keeps its magnitude and
  // addresses rows in memory order.
  Canvas(std::vector<std::uint8_t>& pixels, int width, int height, int bitCount)
      : m_pixels(pixels),
        m_width(width),
        m_height(std::abs(height)),
        m_bpp(bitCount / 8),
        m_pitch(static_cast<std::size_t>(DibRowBytes(width, bitCount))) {}

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // rgb as 0xRRGGBB.
  void Put(int x, int y, std::uint32_t rgb) {
    // Out-of-range points are dropped, so Fill and Text may be given rectangles that reach past
    // the edges.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    std::uint8_t* p = m_pixels.data() + static_cast<std::size_t>(y) * m_pitch + static_cast<std::size_t>(x) * m_bpp;
    const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (m_bpp) {
      // A 3-3-2 index from the top bits: 0x3A6EA5 gives 1<<5 | 3<<2 | 2 = 0x2E.
      case 1: p[0] = static_cast<std::uint8_t>((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6)); break;
      case 2: {
        // 5-5-5 with the top bit clear, stored low byte first: 0xC0C0C0 gives 24 in each field,
        // 0x6318, stored as 0x18, 0x63.
        const unsigned v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        break;
      }
      default:
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        if (m_bpp == 4) p[3] = 0;
    }
  }

  void Fill(int x0, int y0, int w, int h, std::uint32_t rgb) {
    // The loop bounds are clipped here, so a zero or negative width or height draws nothing.
    for (int y = std::max(0, y0); y < std::min(m_height, y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(m_width, x0 + w); ++x) Put(x, y, rgb);
  }

  // Lines of 5x7 glyphs of random strokes, 6 pixels apart, 10 rows per line.
  void Text(int x0, int y0, int w, int h, std::uint32_t rgb, Random& random) {
    // Each text line needs 8 rows below its top, and each line ends at a random column; a glyph is
    // drawn only if all 5 of its columns fit before that column. Cells with i % 3 == 0 stay blank,
    // and the rest follow bit i % 30 of a random 30-bit value.
    for (int line = y0 + 2; line + 8 <= y0 + h; line += 10) {
      const int words = x0 + 4 + random.Below(std::max(1, w - 8));
      for (int gx = x0 + 4; gx + 5 <= std::min(x0 + w, words); gx += 6) {
        if (random.Below(7) == 0) continue;  // a space
        const std::uint32_t bits = static_cast<std::uint32_t>(random.Below(1 << 30));
        for (int i = 0; i < 35; ++i)
          if (bits >> (i % 30) & 1 && (i % 3)) Put(gx + i % 5, line + i / 5, rgb);
      }
    }
  }

 private:
  std::vector<std::uint8_t>& m_pixels;
  int m_width;
  int m_height;
  int m_bpp;
  std::size_t m_pitch;
};

// A zero-filled buffer with the padded row length times the row count.
std::vector<std::uint8_t> Blank(int width, int height, int bitCount) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(DibRowBytes(width, bitCount)) *
                                   static_cast<std::size_t>(std::abs(height)));
}

}  // namespace

std::vector<std::uint8_t> MakeScreenPicture(int width, int height, int bitCount, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels = Blank(width, height, bitCount);
  Canvas canvas(pixels, width, height, bitCount);
  Random random(seed);
  const int w = canvas.Width(), h = canvas.Height();
  canvas.Fill(0, 0, w, h, 0x3A6EA5);
  canvas.Fill(0, 0, w, std::max(1, h / 30), 0xC0C0C0);  // task bar (bottom rows come first)
  // Every Below call advances the shared engine, so reordering these draws changes every picture
  // made from a given seed.
  const int windows = 3 + random.Below(3);
  for (int i = 0; i < windows; ++i) {
    const int ww = std::max(1, w / 4 + random.Below(std::max(1, w / 2)));
    const int wh = std::max(1, h / 4 + random.Below(std::max(1, h / 2)));
    const int x = random.Below(std::max(1, w - ww));
    const int y = h / 30 + random.Below(std::max(1, h - wh - h / 30));
    canvas.Fill(x, y, ww, wh, 0x808080);
    // A 1-pixel grey border around a white inside; the title bar takes the highest 18 rows in
    // memory, and the text stays clear of it.
    canvas.Fill(x + 1, y + 1, ww - 2, wh - 2, 0xFFFFFF);
    canvas.Fill(x + 1, y + wh - 19, ww - 2, 18, i == windows - 1 ? 0x000080 : 0x808080);  // title bar
    canvas.Text(x + 2, y + 2, ww - 4, wh - 24, random.Below(4) ? 0x000000 : 0x0000FF, random);
  }
  // A photo: smooth gradient with noise, which runs cannot code.
  const int pw = std::max(1, w / 8), ph = std::max(1, h / 8);
  const int px = random.Below(std::max(1, w - pw)), py = random.Below(std::max(1, h - ph));
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const std::uint32_t noise = static_cast<std::uint32_t>(random.Below(24));
      const std::uint32_t r = (x * 200 / pw + noise) & 0xFF, g = (y * 200 / ph + noise) & 0xFF,
                          b = (128 + noise) & 0xFF;
      canvas.Put(px + x, py + y, r << 16 | g << 8 | b);
    }
  return pixels;
}

std::vector<std::uint8_t> MakeNoisePicture(int width, int height, int bitCount, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels = Blank(width, height, bitCount);
  Random random(seed);
  // Padding bytes are randomised too; the encoder ignores them.
  for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(random.Below(256));
  return pixels;
}

void ChangeScreenPicture(std::vector<std::uint8_t>& pixels, int width, int height, int bitCount, double fraction,
                         std::uint32_t seed) {
  Canvas canvas(pixels, width, height, bitCount);
  Random random(seed);
  const int w = canvas.Width(), h = canvas.Height();
  // Overlapping rectangles are counted again, so the newly changed area can fall short of
  // fraction; a fraction of 0 or less draws nothing.
  const double wanted = fraction * w * h;
  double covered = 0;
  while (covered < wanted) {
    const int rw = std::min(w, 40 + random.Below(200));
    const int rh = std::min(h, 10 + random.Below(30));
    const int x = random.Below(std::max(1, w - rw + 1));
    const int y = random.Below(std::max(1, h - rh + 1));
    // The background is lifted by 0x404040 and the text kept within 0x3F3F3F, so the text always
    // differs from its background.
    canvas.Fill(x, y, rw, rh, random.Colour() | 0x404040);
    canvas.Text(x, y, rw, rh, random.Colour() & 0x3F3F3F, random);
    covered += static_cast<double>(rw) * rh;
  }
}

void TypeOnScreenPicture(std::vector<std::uint8_t>& pixels, int width, int height, int bitCount, int frame,
                         int framesPerSecond) {
  Canvas canvas(pixels, width, height, bitCount);
  const int w = canvas.Width(), h = canvas.Height();
  // The page, in rows from the top of the picture (memory rows run upwards).
  const int pageX = w / 8, pageW = std::max(1, w / 2), pageTop = h / 8, pageH = std::max(1, h / 2);
  // Converts a row counted from the top to a memory row: with h = 100, row 0 from the top is
  // memory row 99.
  auto row = [h](int fromTop) { return h - 1 - fromTop; };
  if (frame <= 0) {
    canvas.Fill(pageX - 1, row(pageTop + pageH), pageW + 2, pageH + 2, 0x808080);
    canvas.Fill(pageX, row(pageTop + pageH - 1), pageW, pageH, 0xFFFFFF);
    canvas.Fill(pageX, row(pageTop + 17), pageW, 18, 0x000080);  // title bar
    return;
  }
  const int perLine = std::max(1, (pageW - 16) / 6);
  const int lines = std::max(1, (pageH - 32) / 12);
  // Frames 1 and 2 give 1, and frame 3 gives 2; odd frames draw glyph glyphs - 1.
  const int glyphs = (frame + 1) / 2;  // typed so far
  auto cell = [&](int k, int& x, int& top) {
    k %= perLine * lines;  // a full page starts again at the top
    x = pageX + 8 + (k % perLine) * 6;
    top = pageTop + 26 + (k / perLine) * 12;
  };
  int x, top;
  if (frame % 2 == 1) {
    const int k = glyphs - 1;
    cell(k, x, top);
    // The page is cleared below its title bar, from row pageTop + 18 down to its last row.
    if (k % (perLine * lines) == 0)  // a new page
      canvas.Fill(pageX, row(pageTop + pageH - 1), pageW, pageH - 18, 0xFFFFFF);
    canvas.Fill(x, row(top + 9), 6, 10, 0xFFFFFF);  // the caret that stood here
    // The seed depends only on k, so a glyph's shape does not depend on which frames were drawn
    // before it.
    Random random(static_cast<std::uint32_t>(k) * 2654435761u);
    if (random.Below(7) != 0) {  // else a space
      const std::uint32_t bits = static_cast<std::uint32_t>(random.Below(1 << 30));
      for (int i = 0; i < 35; ++i)
        if (bits >> (i % 30) & 1 && (i % 3)) canvas.Put(x + i % 5, row(top + 1 + i / 5), 0x000000);
    }
  }
  cell(glyphs, x, top);
  // At 30 fps half is 7: the caret is black for frames 0 to 6 and white for 7 to 13, a cycle of 14
  // frames.
  const int half = std::max(1, framesPerSecond / 4);
  canvas.Fill(x, row(top + 9), 1, 10, (frame / half) % 2 == 0 ? 0x000000 : 0xFFFFFF);
}
