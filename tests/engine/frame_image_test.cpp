// Frames converted once for the screen: the converted picture is the one the
// bitmap drawing gives, partial conversion after changes ends in the same
// picture as a full one, a paint's frame is never written under it, and a
// frame that changed a small block repaints only that block.
#include <gtest/gtest.h>

#include <algorithm>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <atomic>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "engine/FrameHandover.h"
#include "engine/FrameImage.h"
#include "engine/WYXMovieWnd.h"
#include "engine/WyDIB.h"
#include "media/WYXAviFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"

using namespace moviefixtures;

namespace {

TestDib NoiseDib(int w, int h, int bitCount, bool topDown, std::uint32_t seed) {
  TestDib d = MakeDib(w, h, bitCount, topDown, [](int, int) { return 0u; });
  std::mt19937 rng(seed);
  for (auto& b : d.bits) b = static_cast<BYTE>(rng());
  auto* table = reinterpret_cast<RGBQUAD*>(d.header.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(rng()), BYTE(rng()), BYTE(rng()), 0};
  return d;
}

const BITMAPINFOHEADER* Header(const TestDib& d) { return &d.Info()->bmiHeader; }
const RGBQUAD* Colours(const TestDib& d) {
  return reinterpret_cast<const RGBQUAD*>(d.header.data() + sizeof(BITMAPINFOHEADER));
}

// The frame as the bitmap itself draws it at 1:1.
QImage DrawnByDib(const TestDib& d, int w, int h) {
  QImage target(w, h, QImage::Format_RGB32);
  target.fill(0xFF123456);
  WyDIB dib;
  dib.Attach(d.Info(), d.bits.data());
  QPainter p(&target);
  dib.Draw(p, 0, 0, w, h, 0, 0, w, h);
  p.end();
  return target;
}

struct Format {
  const char* name;
  int bitCount;
  bool topDown;
};
const Format kFormats[] = {{"32-bit", 32, false},         {"32-bit top-down", 32, true}, {"24-bit", 24, false},
                           {"24-bit top-down", 24, true}, {"16-bit", 16, false},         {"8-bit", 8, false},
                           {"8-bit top-down", 8, true}};

TEST(FrameImage, ConvertedPicturesAreTheOnesTheBitmapDraws) {
  EnsureQtApp();
  const int w = 37, h = 13;  // odd width: rows carry padding
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const TestDib d = NoiseDib(w, h, f.bitCount, f.topDown, static_cast<std::uint32_t>(f.bitCount));
    const QImage converted = ConvertDibToImage(Header(d), Colours(d), 256, d.bits.data());
    ASSERT_EQ(converted.size(), QSize(w, h));
    ASSERT_EQ(converted.format(), QImage::Format_RGB32);
    const QImage drawn = DrawnByDib(d, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(converted.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
  }
}

TEST(FrameImage, ColourTableBoundsAndFormatsThatCannotBeShown) {
  EnsureQtApp();
  TestDib d = NoiseDib(8, 2, 8, true, 3);
  for (int i = 0; i < 16; ++i) d.bits[i] = static_cast<BYTE>(i * 17);  // indices 0 .. 255
  const QImage few = ConvertDibToImage(Header(d), Colours(d), 4, d.bits.data());
  ASSERT_FALSE(few.isNull());
  EXPECT_EQ(few.pixel(0, 0),
            0xFF000000u | (Colours(d)[0].rgbRed << 16) | (Colours(d)[0].rgbGreen << 8) | Colours(d)[0].rgbBlue);
  for (int x = 1; x < 8; ++x) EXPECT_EQ(few.pixel(x, 0), 0xFF000000u) << x;  // beyond the 4 colours
  EXPECT_TRUE(ConvertDibToImage(Header(d), nullptr, 0, d.bits.data()).pixel(3, 1) == 0xFF000000u);

  auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(d.header.data());
  struct Case {
    const char* name;
    WORD bitCount;
    DWORD compression;
    LONG width;
  } const refused[] = {
      {"4-bit", 4, BI_RGB, 8}, {"bit fields", 16, 3, 8}, {"12-bit", 12, BI_RGB, 8}, {"no width", 8, BI_RGB, 0}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    bih->biBitCount = c.bitCount;
    bih->biCompression = c.compression;
    bih->biWidth = c.width;
    EXPECT_TRUE(ConvertDibToImage(bih, Colours(d), 256, d.bits.data()).isNull());
  }
  EXPECT_TRUE(ConvertDibToImage(nullptr, nullptr, 0, d.bits.data()).isNull());
}

TEST(FrameImage, PartialConversionWritesOnlyItsRectangle) {
  EnsureQtApp();
  const TestDib d = NoiseDib(20, 10, 24, false, 5);
  QImage target(20, 10, QImage::Format_ARGB32_Premultiplied);
  target.fill(0xFF00FF00);
  ASSERT_TRUE(ConvertDibRect(Header(d), nullptr, 0, d.bits.data(), QRect(3, 2, 5, 4), target));
  const QImage full = ConvertDibToImage(Header(d), nullptr, 0, d.bits.data());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(target.pixel(x, y), QRect(3, 2, 5, 4).contains(x, y) ? full.pixel(x, y) : 0xFF00FF00u) << x << "," << y;
  QImage wrong(19, 10, QImage::Format_RGB32);
  EXPECT_FALSE(ConvertDibRect(Header(d), nullptr, 0, d.bits.data(), QRect(0, 0, 5, 5), wrong));
}

// A picture that changes one random block per frame, presented with the
// changed block only: every presented image equals a full conversion.
TEST(FrameHandoverTest, PresentingOnlyChangesGivesTheFullPicture) {
  EnsureQtApp();
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const int w = 23, h = 17;
    TestDib d = NoiseDib(w, h, f.bitCount, f.topDown, 11);
    const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(w, f.bitCount));
    const int bpp = f.bitCount / 8;
    FrameHandover handover;
    std::mt19937 rng(f.bitCount);
    std::optional<FrameHandover::Lease> held;
    for (int i = 0; i < 40; ++i) {
      QRect changed;
      if (i > 0) {
        const int l = static_cast<int>(rng() % w), t = static_cast<int>(rng() % h);
        changed = QRect(l, t, 1 + static_cast<int>(rng() % (w - l)), 1 + static_cast<int>(rng() % (h - t)));
        for (int y = changed.top(); y <= changed.bottom(); ++y) {
          const std::size_t row = static_cast<std::size_t>(f.topDown ? y : h - 1 - y);
          for (int x = changed.left() * bpp; x < (changed.right() + 1) * bpp; ++x)
            d.bits[row * pitch + x] = BYTE(rng());
        }
      }
      if (i == 20) {
        // New colours: everything is converted again.
        auto* table = reinterpret_cast<RGBQUAD*>(d.header.data() + sizeof(BITMAPINFOHEADER));
        table[d.bits[0]].rgbRed ^= 0xFF;
      }
      // Now and then a paint holds the frame across the next presentations.
      if (rng() % 3 == 0)
        held.emplace(handover.Acquire());
      else
        held.reset();
      const QImage heldBefore = held && *held ? held->Image().copy() : QImage();
      const QRect repaint = handover.Present(Header(d), Colours(d), 256, d.bits.data(), i > 0 ? &changed : nullptr);
      if (i > 0 && i != 20 || f.bitCount > 8 && i == 20) EXPECT_EQ(repaint, changed) << i;
      FrameHandover::Lease lease = handover.Acquire();
      ASSERT_TRUE(lease);
      ASSERT_EQ(lease.Image(), ConvertDibToImage(Header(d), Colours(d), 256, d.bits.data())) << "frame " << i;
      if (held && *held) EXPECT_EQ(held->Image(), heldBefore) << "a held frame was written, frame " << i;
    }
    held.reset();
    handover.Clear();
    EXPECT_FALSE(handover.Acquire());
  }
}

// Slow paints: leases held across several presentations, so that the buffer
// whose turn it is is still being painted (it waits as a spare and comes back
// later). Every presented image is still the whole picture, and no held one
// is written.
TEST(FrameHandoverTest, PaintsHoldingFramesAcrossSeveralPresentations) {
  EnsureQtApp();
  const int w = 31, h = 13;
  TestDib d = NoiseDib(w, h, 32, false, 5);
  const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(w, 32));
  FrameHandover handover;
  std::mt19937 rng(3);
  struct Held {
    FrameHandover::Lease lease;
    QImage before;
    int until;
  };
  std::deque<Held> held;
  for (int i = 0; i < 120; ++i) {
    QRect changed;
    if (i > 0) {
      const int l = static_cast<int>(rng() % w), t = static_cast<int>(rng() % h);
      changed = QRect(l, t, 1 + static_cast<int>(rng() % (w - l)), 1 + static_cast<int>(rng() % 3));
      changed &= QRect(0, 0, w, h);
      for (int y = changed.top(); y <= changed.bottom(); ++y)
        for (int x = changed.left() * 4; x < (changed.right() + 1) * 4; ++x)
          d.bits[static_cast<std::size_t>(h - 1 - y) * pitch + x] = BYTE(rng());
    }
    handover.Present(Header(d), Colours(d), 256, d.bits.data(), i > 0 ? &changed : nullptr);
    FrameHandover::Lease lease = handover.Acquire();
    ASSERT_TRUE(lease);
    ASSERT_EQ(lease.Image(), ConvertDibToImage(Header(d), Colours(d), 256, d.bits.data())) << "frame " << i;
    for (const Held& x : held) ASSERT_EQ(x.lease.Image(), x.before) << "a held frame was written, frame " << i;
    while (!held.empty() && held.front().until <= i) held.pop_front();
    // A paint that starts now lasts 1 to 4 presentations.
    if (rng() % 2 == 0) {
      QImage before = lease.Image().copy();
      held.push_back({std::move(lease), std::move(before), i + 1 + static_cast<int>(rng() % 4)});
    }
  }
}

// For the thread checker: a producer presenting while a painter draws.
// Every leased picture is whole: one of the frames presented, never a mix
// of two (a frame written under a lease being painted).
TEST(FrameHandoverTest, PaintingWhilePresentingFromAnotherThread) {
  EnsureQtApp();
  const int w = 64, h = 48;
  std::vector<TestDib> frames;
  std::vector<QImage> pictures;
  for (std::uint32_t i = 0; i < 4; ++i) {
    frames.push_back(NoiseDib(w, h, 32, false, i));
    pictures.push_back(ConvertDibToImage(Header(frames.back()), nullptr, 0, frames.back().bits.data()));
  }
  FrameHandover handover;
  std::atomic<bool> done{false};
  std::atomic<int> presented{0};
  std::thread producer([&] {
    for (int i = 0; i < 400; ++i) {
      const TestDib& d = frames[i % frames.size()];
      const QRect all(0, 0, w, h);
      handover.Present(Header(d), nullptr, 0, d.bits.data(), i % 2 ? &all : nullptr);
      ++presented;
    }
    done = true;
  });
  QImage canvas(w, h, QImage::Format_RGB32);
  int paints = 0, mixed = 0, pastFirst = 0;
  while (!done || paints == 0) {
    if (FrameHandover::Lease lease = handover.Acquire()) {
      const int before = presented;
      QPainter p(&canvas);
      p.drawImage(0, 0, lease.Image());
      p.end();
      if (std::find(pictures.begin(), pictures.end(), lease.Image()) == pictures.end()) ++mixed;
      if (std::find(pictures.begin(), pictures.end(), canvas.convertToFormat(lease.Image().format())) == pictures.end())
        ++mixed;
      ++paints;
      // Leases taken while the producer was still at work.
      if (before > 0 && !done) ++pastFirst;
    }
  }
  producer.join();
  EXPECT_GT(paints, 0);
  EXPECT_EQ(mixed, 0) << "of " << paints << " paints, " << pastFirst << " while presenting";
}

// A movie whose frames change one small block each.
bool WriteBlockMovie(const std::string& path, int w, int h, int frames) {
  ScreenEncoder e(w, h, 32);
  AviWriter wr;
  const int s = wr.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, w, h, 32, 50));
  std::vector<std::uint8_t> cur(e.ImageBytes(), 0x40), prev;
  for (int i = 0; i < frames; ++i) {
    if (i > 0) {
      // Picture block (8i, 4) .. (8i + 3, 7), in bottom-up memory rows.
      for (int y = 4; y < 8; ++y)
        for (int x = 8 * i; x < 8 * i + 4; ++x) cur[static_cast<std::size_t>(h - 1 - y) * e.Pitch() + x * 4] = 0xFF;
    }
    wr.AddFrame(s, i == 0 ? e.EncodeKey(cur.data()) : e.EncodeDelta(cur.data(), prev.data()), i == 0);
    prev = cur;
  }
  return wr.Write(path);
}

class PaintRecordingWnd : public WYXMovieWnd {
 public:
  using WYXMovieWnd::WYXMovieWnd;
  std::vector<QRect> painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    painted.push_back(e->rect());
    WYXMovieWnd::paintEvent(e);
  }
};

TEST(FrameHandoverTest, AFrameThatChangedABlockRepaintsOnlyThatBlock) {
  EnsureQtApp();
  const int w = 96, h = 40;
  TempMovie movie("blocks");
  ASSERT_TRUE(WriteBlockMovie(movie.str(), w, h, 6));
  QWidget parent;
  parent.resize(200, 100);
  auto* wnd = new PaintRecordingWnd(&parent);
  MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, 200, 100};
  wnd->CreateMovieWindow(&parent);
  parent.show();
  ASSERT_TRUE(wnd->Open(movie.c_str()));
  // The first picture is painted whole, centred at (52, 30).
  ASSERT_TRUE(WaitFor([&] { return !wnd->painted.empty(); }));
  PumpEvents(20);
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    wnd->painted.clear();
    int pos = i * 20;
    wnd->Seek(&pos, true, true, false);
    ASSERT_TRUE(WaitFor([&] { return !wnd->painted.empty(); }));
    EXPECT_EQ(wnd->painted.front(), QRect(52 + 8 * i, 30 + 4, 4, 4));
    // And the picture shows the block.
    const QImage shot = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(52 + 8 * i, 34) & 0xFF, 0xFFu);
    EXPECT_EQ(shot.pixel(52 + 8 * i + 4, 34) & 0xFF, 0x40u);
  }
}

}  // namespace

namespace {

// Scaled pictures: the window draws what the bitmap itself draws into the
// same rectangle (nearest neighbour, rows either way up), for the 32-bit
// frames the screen codec gives. (Shrunk bottom-up frames of other depths
// used to pick rows of their own when scaled; every depth is converted
// exactly, see above, and now scales as the 32-bit frames do.)
TEST(FrameImage, ScaledPicturesAreTheOnesTheBitmapDraws) {
  EnsureQtApp();
  struct Case {
    const char* name;
    int w, h, cw, ch;
    DWORD options;
  } const cases[] = {{"shrink", 64, 48, 40, 40, MOVIE_OPT_SHRINK_TO_FIT},
                     {"stretch", 30, 20, 97, 71, MOVIE_OPT_STRETCH_TO_FIT},
                     {"shrink odd", 101, 67, 50, 33, MOVIE_OPT_SHRINK_TO_FIT}};
  for (const Case& c : cases) {
    for (const Format& f : kFormats) {
      if (f.bitCount != 32) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", " << f.name);
      const TestDib d = NoiseDib(c.w, c.h, f.bitCount, f.topDown, 9);
      WYXMovieWnd wnd;
      MovieWndTestAccess::Options(wnd) = c.options;
      wnd.resize(c.cw, c.ch);
      wnd.AttachFrame(Header(d), d.bits.data());
      MovieWndTestAccess::HasFrame(wnd) = true;
      const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const float s = std::min(static_cast<float>(c.cw) / c.w, static_cast<float>(c.ch) / c.h);
      const int dw = static_cast<int>(c.w * s), dh = static_cast<int>(c.h * s);
      const int x = (c.cw - dw) / 2, y = (c.ch - dh) / 2;
      QImage ref(c.cw, c.ch, QImage::Format_RGB32);
      ref.fill(0xFF000000);
      WyDIB dib;
      dib.Attach(d.Info(), d.bits.data());
      QPainter p(&ref);
      dib.Draw(p, x, y, dw, dh, 0, 0, c.w, c.h);
      p.end();
      int differ = 0;
      for (int yy = y; yy < y + dh; ++yy)
        for (int xx = x; xx < x + dw; ++xx) differ += shot.pixel(xx, yy) != ref.pixel(xx, yy);
      EXPECT_EQ(differ, 0);
    }
  }
}

}  // namespace

namespace {

// An 8-bit movie whose format carries no colours is shown with the stream's
// colour table (the halftone palette), never with bytes after its header.
TEST(FrameImage, EightBitMovieWithoutStoredColoursShowsTheStreamsTable) {
  EnsureQtApp();
  TempMovie movie("halftone");
  ASSERT_TRUE(WriteMovie(movie.str(), MovieSpec{.width = 16, .height = 12, .bitCount = 8, .rate = 50, .frames = 10}));
  QWidget parent;
  auto* wnd = new WYXMovieWnd(&parent);
  MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, 16, 12};
  wnd->CreateMovieWindow(&parent);
  ASSERT_TRUE(wnd->Open(movie.c_str()));
  for (int frame : {0, 7}) {
    SCOPED_TRACE(frame);
    int pos = frame * 20;
    wnd->Seek(&pos, true, true, false);
    const RGBQUAD c = MovieWndTestAccess::File(*wnd)->GetColourTable(0)[frame];  // frame i is index i everywhere
    const QImage shot = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(5, 5), qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
  }
}

}  // namespace
