// What the screen decoder says it wrote, and what the movie file says changed
// between two pictures it handed out: never less than what really changed,
// and for delta frames no more than the changed block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/ScreenDecoder.h"
#include "media/WYXAviFile.h"
#include "tests/media/MediaTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"

using moviefiles::TempPath;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The delta checks expect the decoder's dirty rect to equal a block field for field, so these
// coordinates are the ones the decoder reports in.
struct Block {
  int left, top, right, bottom;  // memory rows, right and bottom exclusive
};

// Gives every pixel of the block (memory rows) a value it did not have.
void ChangeBlock(Bytes& picture, const ScreenEncoder& e, const Block& b) {
  // Each byte of a pixel is XORed with a nonzero constant, so every byte, and so every pixel, gets
  // a different value. Rows step by e.Pitch(), so padding bytes past the last pixel are left
  // alone. Example: a 24-bit pixel at x 3, y 2 starts at 2 * Pitch + 9.
  const int bpp = e.BitCount() / 8;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x)
      for (int i = 0; i < bpp; ++i) picture[static_cast<std::size_t>(y) * e.Pitch() + x * bpp + i] ^= 0x5A;
}

// The same seed always gives the same bytes, keeping only the low 8 bits of each draw.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// For each depth, a key frame must mark the whole picture dirty, each delta exactly its changed
// block, and a frame with no change or one that fails must mark nothing.
TEST(ScreenDecoderDirtyRect, BoundsWhatTheRunPassWrote) {
  const int w = 37, h = 23;
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    ScreenEncoder e(w, h, bits);
    BITMAPINFOHEADER in = e.InputFormat(), out = e.OutputFormat();
    ScreenDecoder* d = ScreenDecoderCreate();
    ASSERT_EQ(ScreenDecoderBegin(d, &in, &out), ICERR_OK);
    // The lambda sets biSizeImage to the stored length before every call. The same decoder and
    // picture are reused, so each delta is applied over the picture the previous call left.
    auto decode = [&](const Bytes& stored, Bytes& picture) {
      in.biSizeImage = static_cast<DWORD>(stored.size());
      return ScreenDecoderDecompress(d, &in, stored.data(), &out, picture.data());
    };
    // Seeding with the bit count gives each depth its own key picture.
    const Bytes key = Noise(e.ImageBytes(), static_cast<std::uint32_t>(bits));
    Bytes picture(e.ImageBytes(), 0);
    ASSERT_EQ(decode(e.EncodeKey(key.data()), picture), ICERR_OK);
    EXPECT_EQ(ScreenDecoderGetDirtyRect(d), (RECT{0, 0, w, h}));

    // The blocks cover an inner block, the single top-left pixel, the bottom-right corner reaching
    // the exclusive right and bottom edges, a one-column strip and a full-width one-row strip.
    const Block blocks[] = {{3, 2, 9, 5}, {0, 0, 1, 1}, {w - 4, h - 3, w, h}, {10, 7, 11, 19}, {0, 11, w, 12}};
    Bytes prev = key;
    for (const Block& b : blocks) {
      // The delta is encoded against prev, the picture the decoder already holds, so only block b
      // differs; prev then advances so the next block builds on this one.
      Bytes next = prev;
      ChangeBlock(next, e, b);
      ASSERT_EQ(decode(e.EncodeDelta(next.data(), prev.data()), picture), ICERR_OK);
      EXPECT_EQ(ScreenDecoderGetDirtyRect(d), (RECT{b.left, b.top, b.right, b.bottom}));
      prev = next;
    }
    // Nothing changed, and a frame that fails before the run pass: nothing written.
    ASSERT_EQ(decode(e.EncodeDelta(prev.data(), prev.data()), picture), ICERR_OK);
    EXPECT_EQ(ScreenDecoderGetDirtyRect(d), RECT{});
    // Forty bytes of 0x33 must be rejected with ICERR_INTERNAL, and the dirty rect must still say
    // nothing was written.
    Bytes broken(40, 0x33);
    EXPECT_EQ(decode(broken, picture), ICERR_INTERNAL);
    EXPECT_EQ(ScreenDecoderGetDirtyRect(d), RECT{});
    // End is called before Free.
    ScreenDecoderEnd(d);
    ScreenDecoderFree(d);
  }
}

// A movie whose frame i (i > 0) changes one random block of frame i - 1; a
// key frame every keyEvery frames.
struct BlockMovie {
  // A caller may negate height for a top-down movie, so row counts use its absolute value.
  int width = 41, height = 29;
  int bits = 32;
  int frames = 24;
  int keyEvery = 8;

  bool Write(const std::string& path, std::uint32_t seed) const {
    ScreenEncoder e(width, height, bits);
    AviWriter wr;
    std::vector<RGBQUAD> colours(256);
    // The palette is handed to the stream only at 8 bits; other depths get an empty span.
    for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{BYTE(i), BYTE(i * 3), BYTE(255 - i), 0};
    const int s =
        wr.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, width, height, static_cast<WORD>(bits), 15, 1,
                                          bits == 8 ? std::span<const RGBQUAD>(colours) : std::span<const RGBQUAD>()));
    std::mt19937 rng(seed);
    const int rows = std::abs(height);
    Bytes cur = Noise(e.ImageBytes(), seed), prev;
    for (int i = 0; i < frames; ++i) {
      if (i > 0) {
        // l is in [0, width) and t in [0, rows); right lies in [l + 1, width] and bottom in [t +
        // 1, rows], so the block is never empty and stays inside the picture. Example: width 41
        // and l 40 give rng() % 1, so right is 41.
        const int l = static_cast<int>(rng() % width), t = static_cast<int>(rng() % rows);
        const Block b{l, t, l + 1 + static_cast<int>(rng() % (width - l)),
                      t + 1 + static_cast<int>(rng() % (rows - t))};
        ChangeBlock(cur, e, b);
      }
      // With the defaults, frames 0, 8 and 16 are key frames. Frame 0 is always a key, so
      // EncodeDelta is never given the empty prev.
      const bool key = i % keyEvery == 0;
      const Bytes stored = key ? e.EncodeKey(cur.data()) : e.EncodeDelta(cur.data(), prev.data());
      wr.AddFrame(s, stored, key);
      prev = cur;
    }
    return wr.Write(path);
  }
};

// Frames are fetched mostly in order with some jumps. Whenever a changed rect is reported and an
// earlier picture exists, every pixel outside the rect must equal the earlier picture.
TEST(AviFileChangedRect, OutsideTheChangedRectThePictureIsTheOneReturnedBefore) {
  for (int bits : {8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits" << (topDown ? ", top-down" : ""));
      BlockMovie m;
      m.bits = bits;
      if (topDown) m.height = -m.height;
      TempPath path("changed");
      // The seed differs between the top-down and bottom-up cases of one depth.
      ASSERT_TRUE(m.Write(path.str(), static_cast<std::uint32_t>(bits + topDown)));
      WYXAviFile f;
      ASSERT_TRUE(f.Open(path.c_str()));
      ASSERT_TRUE(f.OpenVideoStream(0));
      const int rows = std::abs(m.height);
      const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(m.width, bits));
      const int bpp = bits / 8;
      Bytes shown;
      LONG last = -1;
      std::mt19937 rng(7);
      int known = 0;
      for (int step = 0; step < 60; ++step) {
        // Mostly the next frame, sometimes a jump either way.
        LONG target = rng() % 4 == 0 ? static_cast<LONG>(rng() % m.frames) : (last + 1) % m.frames;
        BITMAPINFOHEADER* h = nullptr;
        BYTE* b = nullptr;
        // last is written through its pointer, and the next step's target is built from its new
        // value.
        f.GetVideoFrame(0, static_cast<LONG>(AVIStreamSampleToTime(f.GetVideoStream(0), target)), &h, &b, &last, false);
        // A step with no picture leaves shown as it was.
        if (h == nullptr) continue;
        // The returned bytes are copied so that the next step can compare with them.
        const Bytes now(b, b + pitch * rows);
        RECT rc;
        // The rect must lie inside the picture, measured in picture rows from the top.
        if (f.GetChangedRect(0, &rc) && !shown.empty()) {
          ++known;
          ASSERT_GE(rc.left, 0);
          ASSERT_GE(rc.top, 0);
          ASSERT_LE(rc.right, m.width);
          ASSERT_LE(rc.bottom, rows);
          for (int y = 0; y < rows; ++y) {
            // Picture row y (top first) lies in memory row y for top-down pictures.
            const int memRow = h->biHeight < 0 ? y : rows - 1 - y;
            for (int x = 0; x < m.width; ++x) {
              if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) continue;
              const std::size_t at = static_cast<std::size_t>(memRow) * pitch + static_cast<std::size_t>(x) * bpp;
              ASSERT_EQ(std::memcmp(&now[at], &shown[at], bpp), 0) << "pixel " << x << "," << y << " changed outside";
            }
          }
        }
        shown = now;
      }
      // More than 20 of the 60 steps must have had a rect to check.
      EXPECT_GT(known, 20);  // deltas in order are reported
    }
  }
}

// The changed rect is unknown before any picture and for the first picture. Indices 3 and -1 are
// not open video streams.
TEST(AviFileChangedRect, UnknownForTheFirstPictureAndForBadIndices) {
  BlockMovie m;
  TempPath path("changed-first");
  ASSERT_TRUE(m.Write(path.str(), 1));
  WYXAviFile f;
  ASSERT_TRUE(f.Open(path.c_str()));
  ASSERT_TRUE(f.OpenVideoStream(0));
  RECT rc;
  EXPECT_FALSE(f.GetChangedRect(0, &rc));
  BITMAPINFOHEADER* h = nullptr;
  BYTE* b = nullptr;
  LONG last = -1;
  f.GetVideoFrame(0, 0, &h, &b, &last, false);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(f.GetChangedRect(0, &rc));
  EXPECT_FALSE(f.GetChangedRect(3, &rc));
  EXPECT_FALSE(f.GetChangedRect(-1, &rc));
  // The next delta is known and no larger than the picture.
  f.GetVideoFrame(0, static_cast<LONG>(AVIStreamSampleToTime(f.GetVideoStream(0), 1)), &h, &b, &last, false);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(f.GetChangedRect(0, &rc));
  // An area below width * height + 1 means no larger than the whole picture.
  EXPECT_LT((rc.right - rc.left) * (rc.bottom - rc.top), m.width * m.height + 1);
}

}  // namespace
