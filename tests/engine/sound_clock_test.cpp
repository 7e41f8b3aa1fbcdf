// The movie clock after the sound's device stalls: the system clock carries
// the picture on while the sound stands still, and once the sound plays
// again the clock is the sound's again, without the picture jumping back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "audio/WYXAviAudio.h"
#include "engine/WYXMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"

using namespace moviefixtures;

namespace {

// A movie window on the null device whose sound runs at half speed: a
// picture left on the system clock runs ever further ahead of it.
class SoundClock : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    o.speed = 0.5;
    SetNullWaveOutOptions(o);
    parent = std::make_unique<NotifyRecorder>();
    parent->resize(400, 300);
    wnd = new WYXMovieWnd(parent.get());
    wnd->SetOptions(MOVIE_OPT_NOTIFY_STATE | MOVIE_OPT_NOTIFY_POSITION);
    wnd->CreateMovieWindow(parent.get());
  }
  void TearDown() override {
    parent.reset();
    SetNullWaveOutOptions(NullWaveOutOptions{});
  }
  // Writes and opens a movie with sound; false when any of it fails.
  bool OpenMovie(const char* stem, const MovieSpec& spec) {
    movie = std::make_unique<TempMovie>(stem);
    return WriteMovie(movie->str(), spec) && wnd->Open(movie->c_str()) && wnd->GetAudio() != nullptr;
  }

  NullWaveOutOptions o;
  std::unique_ptr<NotifyRecorder> parent;
  WYXMovieWnd* wnd = nullptr;
  std::unique_ptr<TempMovie> movie;
};

}  // namespace

TEST_F(SoundClock, AStalledSoundTakesTheClockBackWhenItPlaysAgain) {
  ASSERT_TRUE(OpenMovie("stall", MovieSpec{.rate = 50, .frames = 200, .soundMs = 4000}));
  wnd->SetNotifyThreshold(0.0f);

  QElapsedTimer t;
  t.start();
  wnd->Play();
  PumpEvents(300);
  NullWaveOutOptions frozen = o;
  frozen.freezePosition = true;
  SetNullWaveOutOptions(frozen);
  ASSERT_TRUE(WaitFor([&] { return !wnd->GetAudio()->m_bStarted; }, 3000)) << "the stall was not noticed";
  PumpEvents(300);  // the picture goes on by the system clock
  SetNullWaveOutOptions(o);
  ASSERT_TRUE(WaitFor([&] { return wnd->GetAudio()->m_bStarted.load(); }, 3000))
      << "the sound never took the clock back";
  // A while later the picture is where the half-speed sound is, far behind
  // where the system clock would have taken it.
  PumpEvents(800);
  const int position = wnd->GetPosition();
  const int systemClock = static_cast<int>(t.elapsed());
  EXPECT_LT(position, systemClock - 400) << "the picture still runs by the system clock";
  EXPECT_TRUE(wnd->GetAudio()->m_bStarted);

  wnd->Stop(false, true);
  PumpEvents(20);
  // The picture never went back on the way.
  const std::vector<LONG> p = parent->Positions();
  ASSERT_GE(p.size(), 10u);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GE(p[i], p[i - 1]) << "the picture jumped back at " << i;
}

// A seek that lands while the movie plays on (a click on the position
// slider) closes the sound for the jump; the sound plays on from the new
// place and is the clock again, for every jump of a run.
TEST_F(SoundClock, TheSoundPlaysOnAfterASeekWhilePlaying) {
  ASSERT_TRUE(OpenMovie("seek_playing", MovieSpec{.rate = 50, .frames = 1000, .soundMs = 20000}));

  wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_PLAYING; }, 3000));
  for (const int target : {8000, 3000, 15000}) {
    SCOPED_TRACE(target);
    int pos = target;
    wnd->Seek(&pos, true, true, false);
    ASSERT_EQ(wnd->GetState(), MOVIE_PLAYING);
    ASSERT_TRUE(WaitFor([&] { return wnd->GetAudio()->m_bStarted.load(); }, 3000)) << "no sound after the seek";
    QElapsedTimer t;
    t.start();
    PumpEvents(600);
    // The half-speed sound holds the picture: about 300 ms on, not 600.
    const int moved = wnd->GetPosition() - target;
    EXPECT_GE(moved, 0);
    EXPECT_LT(moved, static_cast<int>(t.elapsed()) - 150) << "the picture runs by the system clock";
    EXPECT_TRUE(wnd->GetAudio()->m_bStarted);
  }
  wnd->Stop(false, true);
  PumpEvents(20);
}
