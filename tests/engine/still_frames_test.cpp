// Screen recordings store an unchanged frame as an empty sample. Landing on
// one, by a jump or by a clock step that skipped frames, must show the
// picture of the last frame that changed before it: the frames decoded on
// the way there changed the picture even though the target changes nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/WYXMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefixtures;

namespace {

constexpr DWORD kFps = 10;  // 100 ms frames
constexpr int kFrames = 30;
constexpr int kKeyEvery = 10;
// The frames that change the picture; every other frame is an empty sample.
const std::set<int> kChanging = {0, 1, 2, 3, 10, 11, 12, 20, 21, 22, 29};
// Empty frames to land on, in increasing order, each after a stretch of
// changes that a jump or a skipping step must decode.
const int kEmptyTargets[] = {5, 8, 15, 25};

int LastChangeAtOrBefore(int frame) {
  auto it = kChanging.upper_bound(frame);
  return *--it;
}

int FrameMiddleMs(int frame) { return frame * 100 + 50; }

// 8-bit pictures index a 3-3-2 colour cube.
std::vector<RGBQUAD> CubePalette() {
  std::vector<RGBQUAD> table(256);
  for (int i = 0; i < 256; ++i)
    table[i] = RGBQUAD{static_cast<BYTE>((i & 3) * 85), static_cast<BYTE>(((i >> 2) & 7) * 36),
                       static_cast<BYTE>(((i >> 5) & 7) * 36), 0};
  return table;
}

bool WriteStillMovie(const std::string& path, int bitCount) {
  constexpr int kWidth = 32;
  constexpr int kHeight = 24;
  ScreenEncoder enc(kWidth, kHeight, bitCount);
  AviWriter w;
  const std::vector<RGBQUAD> palette = bitCount == 8 ? CubePalette() : std::vector<RGBQUAD>{};
  const int video = w.AddStream(
      AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, static_cast<WORD>(bitCount), kFps, 1, palette));
  std::vector<std::uint8_t> picture = MakeScreenPicture(kWidth, kHeight, bitCount, 7);
  std::vector<std::uint8_t> previous = picture;
  for (int i = 0; i < kFrames; ++i) {
    if (!kChanging.count(i)) {
      w.AddFrame(video, {}, false);
      continue;
    }
    if (i > 0) ChangeScreenPicture(picture, kWidth, kHeight, bitCount, 0.3, static_cast<std::uint32_t>(i));
    const bool key = i % kKeyEvery == 0;
    const auto data = key ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data());
    w.AddFrame(video, data, key);
    previous = picture;
  }
  return w.Write(path);
}

// A movie window whose clock the test sets, so that a step can skip frames
// as a late one does while playing.
class SteppedMovieWnd : public WYXMovieWnd {
 public:
  using WYXMovieWnd::WYXMovieWnd;
  int m_nClock = 0;
  int GetClockPosition() override { return m_nClock; }
};

class StillFramesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    parent = std::make_unique<NotifyRecorder>();
    parent->resize(200, 150);
    wnd = new SteppedMovieWnd(parent.get());
    wnd->CreateMovieWindow(parent.get());
    movie = std::make_unique<TempMovie>("still");
    ASSERT_TRUE(WriteStillMovie(movie->str(), GetParam()));
    ASSERT_TRUE(wnd->Open(movie->c_str()));
    // What each changing frame looks like, reached by a jump onto it.
    for (int f : kChanging) {
      SeekTo(FrameMiddleMs(f));
      expected[f] = Shown();
    }
    // Without that, the checks below could not tell pictures apart.
    ASSERT_NE(expected[3], expected[29]);
    ASSERT_NE(expected[12], expected[22]);
  }
  void TearDown() override { parent.reset(); }

  void SeekTo(int ms) {
    int pos = ms;
    wnd->Seek(&pos, true, true, false);
  }
  QImage Shown() { return wnd->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  std::unique_ptr<NotifyRecorder> parent;
  SteppedMovieWnd* wnd = nullptr;
  std::unique_ptr<TempMovie> movie;
  std::map<int, QImage> expected;
};

TEST_P(StillFramesTest, AJumpFromTheEndOntoAnEmptyFrameShowsTheLastChange) {
  for (int target : kEmptyTargets) {
    SeekTo(wnd->GetLength());
    ASSERT_EQ(Shown(), expected[29]);
    SeekTo(FrameMiddleMs(target));
    EXPECT_EQ(wnd->GetPosition(), FrameMiddleMs(target));
    EXPECT_EQ(Shown(), expected[LastChangeAtOrBefore(target)]) << "frame " << target;
  }
}

TEST_P(StillFramesTest, AJumpBackOntoAnEmptyFrameShowsTheLastChange) {
  for (int i = static_cast<int>(std::size(kEmptyTargets)) - 1; i >= 0; --i) {
    const int target = kEmptyTargets[i];
    SeekTo(FrameMiddleMs(target));
    EXPECT_EQ(Shown(), expected[LastChangeAtOrBefore(target)]) << "frame " << target;
  }
}

TEST_P(StillFramesTest, AStepThatSkipsIntoAStillStretchShowsTheLastChange) {
  SeekTo(0);
  wnd->m_nClock = FrameMiddleMs(0);
  wnd->OnFrameTick();
  ASSERT_EQ(Shown(), expected[0]);
  for (int target : kEmptyTargets) {
    wnd->m_nClock = FrameMiddleMs(target);
    wnd->OnFrameTick();
    EXPECT_EQ(Shown(), expected[LastChangeAtOrBefore(target)]) << "frame " << target;
  }
}

// Steps come every half frame; the worker steps again when the step says the
// next frame is due, over still stretches as over changes and at any speed.
TEST_P(StillFramesTest, AStepSaysWhenTheNextFrameIsDue) {
  struct Case {
    float rate;
    int clock;
    int waitUs;  // -1: nothing is due
  } const cases[] = {
      {1.0f, FrameMiddleMs(0), 50000},
      {1.0f, 199, 1000},
      {1.0f, 200, 100000},
      {1.0f, FrameMiddleMs(5), 50000},
      {1.0f, 2990, 10000},
      {1.0f, 3000, -1},
      {2.0f, FrameMiddleMs(12), 25000},
      {0.5f, FrameMiddleMs(8), 100000},
      {4.0f, 2999, 500},
  };
  for (const Case& c : cases) {
    SeekTo(c.clock > 100 ? c.clock - 100 : 0);
    ASSERT_TRUE(wnd->SetPlaybackRate(c.rate));
    wnd->m_nClock = c.clock;
    wnd->OnFrameTick();
    EXPECT_EQ(MovieWndTestAccess::NextStepUs(*wnd), c.waitUs) << "rate " << c.rate << ", clock " << c.clock;
  }
}

// A file's rate may make one frame last for hours: a step due that far away
// is left to the ticks rather than turned into a wait it cannot hold.
TEST(FrameSteps, AFrameDueHoursAwayIsLeftToTheTicks) {
  EnsureQtApp();
  SelectNullWaveOut();
  auto parent = std::make_unique<NotifyRecorder>();
  auto* wnd = new SteppedMovieWnd(parent.get());
  wnd->CreateMovieWindow(parent.get());
  TempMovie movie("hour-frames");
  {
    ScreenEncoder enc(32, 24, 32);
    AviWriter w;
    const int video = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 32, 24, 32, 1, 3600));
    const std::vector<std::uint8_t> picture = MakeScreenPicture(32, 24, 32, 7);
    w.AddFrame(video, enc.EncodeKey(picture.data()), true);
    w.AddFrame(video, {}, false);
    ASSERT_TRUE(w.Write(movie.str()));
  }
  ASSERT_TRUE(wnd->Open(movie.c_str()));
  const struct {
    int clock;
    int waitUs;
  } cases[] = {{50, -1}, {3'600'000 - 400, 400'000}, {3'600'000 + 50, -1}};
  for (const auto& c : cases) {
    wnd->m_nClock = c.clock;
    wnd->OnFrameTick();
    EXPECT_EQ(MovieWndTestAccess::NextStepUs(*wnd), c.waitUs) << "clock " << c.clock;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, StillFramesTest, ::testing::Values(8, 16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

}  // namespace
