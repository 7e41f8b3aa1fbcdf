// An exact jump into a long stretch of delta frames, with no checkpoint near,
// decodes for seconds. The window must keep answering meanwhile (events,
// paints), say the target's position at once, show the busy pointer, let a
// newer jump replace the one under way, and show the exact frame at last.
//
// The tests hold m_frameLock on the user-interface thread while they jump:
// the decoding then cannot get anywhere, so what the window does before the
// picture arrives is seen however fast the machine is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/WYXMovieWnd.h"
#include "media/WYXAviFile.h"
#include "platform/sound/NullWaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefixtures;

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr DWORD kFps = 30;
constexpr int kFrames = 900;  // 30 s with one key frame: 899 frames to decode for the end
constexpr int kEndMs = kFrames * 1000 / static_cast<int>(kFps);
constexpr int kMiddleMs = 20000;  // sample 600

int SampleAt(int ms) { return std::min(ms * static_cast<int>(kFps) / 1000, kFrames - 1); }

bool WriteOneKeyMovie(const std::string& path) {
  ScreenEncoder enc(kWidth, kHeight, 32);
  AviWriter w;
  const int video = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, 32, kFps, 1, {}));
  std::vector<std::uint8_t> picture = MakeScreenPicture(kWidth, kHeight, 32, 3);
  std::vector<std::uint8_t> previous = picture;
  for (int i = 0; i < kFrames; ++i) {
    if (i > 0) ChangeScreenPicture(picture, kWidth, kHeight, 32, 0.05, static_cast<std::uint32_t>(i));
    w.AddFrame(video, i == 0 ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data()),
               i == 0);
    previous = picture;
  }
  return w.Write(path);
}

class LongJumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    movie = new TempMovie("longjump");
    ASSERT_TRUE(WriteOneKeyMovie(movie->str()));
  }
  static void TearDownTestSuite() {
    delete movie;
    movie = nullptr;
  }
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    parent = std::make_unique<NotifyRecorder>();
    parent->resize(200, 150);
    wnd = OpenWindow(*parent);
    ASSERT_NE(wnd, nullptr);
    refParent = std::make_unique<NotifyRecorder>();
    ref = OpenWindow(*refParent);
    ASSERT_NE(ref, nullptr);
    // The reference decodes every jump at once, however long.
    MovieWndTestAccess::SyncJumpFrames(*ref) = std::numeric_limits<LONG>::max();
    WaitFor([] { return false; }, 0);
    parent->Clear();
  }
  void TearDown() override {
    parent.reset();
    refParent.reset();
  }

  static WYXMovieWnd* OpenWindow(NotifyRecorder& p) {
    auto* w = new WYXMovieWnd(&p);
    w->SetOptions(MOVIE_OPT_NOTIFY_POSITION | MOVIE_OPT_NOTIFY_STATE);
    w->CreateMovieWindow(&p);
    // No checkpoints: every jump decodes from the key frame, as before the
    // background pass has got anywhere.
    MovieWndTestAccess::File(*w)->SetCheckpointOptions(0, false);
    return w->Open(movie->c_str()) ? w : nullptr;
  }

  static void SeekTo(WYXMovieWnd* w, int ms) {
    int pos = ms;
    w->Seek(&pos, true, true, false);
  }

  QImage Reference(int ms) {
    SeekTo(ref, ms);
    return ref->ShownPicture();
  }

  static bool BusyPointer() {
    const QCursor* c = QApplication::overrideCursor();
    return c != nullptr && c->shape() == Qt::BusyCursor;
  }

  static TempMovie* movie;
  std::unique_ptr<NotifyRecorder> parent;
  std::unique_ptr<NotifyRecorder> refParent;
  WYXMovieWnd* wnd = nullptr;
  WYXMovieWnd* ref = nullptr;
};

TempMovie* LongJumpTest::movie = nullptr;

TEST_F(LongJumpTest, TheWindowAnswersWhileTheJumpDecodesAndShowsTheExactFrameAfter) {
  const QImage expected = Reference(kEndMs);
  ASSERT_NE(expected, Reference(0));
  {
    std::unique_lock hold(MovieWndTestAccess::FrameLock(*wnd));
    int pos = kEndMs + 5000;  // past the end: clamped
    wnd->Seek(&pos, true, true, false);
    EXPECT_EQ(pos, kEndMs);
    // Back in the event loop with the picture still to come: posted events
    // (the position notification among them) and paints are served.
    EXPECT_NE(wnd->GetShownSample(), SampleAt(kEndMs));
    EXPECT_TRUE(WaitFor([&] { return !parent->Positions().empty(); }));
    EXPECT_EQ(parent->Positions().back(), kEndMs);
    EXPECT_EQ(wnd->GetPosition(), kEndMs);
    wnd->repaint();
    EXPECT_TRUE(BusyPointer());
    EXPECT_NE(wnd->GetShownSample(), SampleAt(kEndMs));
  }
  EXPECT_TRUE(WaitFor([&] { return wnd->GetShownSample() == SampleAt(kEndMs) && !wnd->IsJumpPending(); }, 30000));
  EXPECT_EQ(wnd->ShownPicture(), expected);
  EXPECT_TRUE(WaitFor([] { return !BusyPointer(); }));
}

TEST_F(LongJumpTest, ANewerJumpReplacesOneStillUnderWay) {
  struct Case {
    const char* name;
    int newerMs;  // long (decoded by the worker) or short (shown at once)
  };
  const Case cases[] = {{"to the middle", kMiddleMs}, {"home", 0}, {"to the end again", kEndMs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekTo(wnd, 0);
    ASSERT_TRUE(WaitFor([&] { return !wnd->IsJumpPending() && wnd->GetShownSample() == 0; }));
    const QImage expected = Reference(c.newerMs);
    {
      std::unique_lock hold(MovieWndTestAccess::FrameLock(*wnd));
      SeekTo(wnd, kEndMs - 1000);
      ASSERT_TRUE(wnd->IsJumpPending());
      SeekTo(wnd, c.newerMs);
      EXPECT_EQ(wnd->GetPosition(), c.newerMs);
    }
    ASSERT_TRUE(WaitFor([&] { return !wnd->IsJumpPending(); }, 30000));
    EXPECT_EQ(wnd->GetShownSample(), SampleAt(c.newerMs));
    EXPECT_EQ(wnd->ShownPicture(), expected);
    EXPECT_TRUE(WaitFor([] { return !BusyPointer(); }));
    WaitFor([&] { return !parent->Positions().empty() && parent->Positions().back() == c.newerMs; });
    EXPECT_EQ(parent->Positions().back(), c.newerMs);
  }
}

TEST_F(LongJumpTest, ClosingGivesUpAJumpUnderWay) {
  {
    std::unique_lock hold(MovieWndTestAccess::FrameLock(*wnd));
    SeekTo(wnd, kEndMs);
    ASSERT_TRUE(wnd->IsJumpPending());
  }
  wnd->Close();
  EXPECT_FALSE(wnd->IsJumpPending());
  EXPECT_TRUE(WaitFor([] { return !BusyPointer(); }));
  EXPECT_TRUE(wnd->ShownPicture().isNull());
}

}  // namespace
