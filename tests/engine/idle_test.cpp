// A paused or stopped player wakes nobody: the worker, the tick timer and the
// sound threads sleep until the next command. Wake-ups are counted per thread
// by the system (voluntary context switches), so nothing in the player counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/WYXMovieWnd.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MovieFixtures.h"
#include "tests/support/NullWaveOut.h"
#include "tests/support/ThreadWakeups.h"

using namespace moviefixtures;

namespace {

// Each thread but this one, over about a second in which this thread only
// sleeps: no more than a handful of wake-ups (a clock that kept polling would
// show 50 to 200).
void ExpectOtherThreadsAsleep(const char* when) {
  SCOPED_TRACE(when);
  const auto before = SampleThreadWakeups();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto after = SampleThreadWakeups();
  const long self = static_cast<long>(::gettid());
  for (const auto& [tid, w] : WakeupsBetween(before, after)) {
    if (tid == self) continue;
    EXPECT_LE(w.voluntary, 5) << "thread " << tid << " (" << w.name << ") kept waking up";
  }
}

TEST(IdleTest, APausedOrStoppedMovieWithSoundWakesNoThread) {
  EnsureQtApp();
  SelectNullWaveOut();
  SetNullWaveOutOptions(NullWaveOutOptions{});
  TempMovie movie("idle");
  ASSERT_TRUE(WriteMovie(movie.str(), MovieSpec{.rate = 25, .frames = 100, .soundMs = 4000, .soundFormatTag = 1}));
  auto parent = std::make_unique<NotifyRecorder>();
  auto* wnd = new WYXMovieWnd(parent.get());
  wnd->CreateMovieWindow(parent.get());
  ASSERT_TRUE(wnd->Open(movie.c_str()));

  wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() > 200; }));
  EXPECT_EQ(wnd->Pause(), MOVIE_PAUSED);
  const int nPaused = wnd->GetPosition();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetStateWord() == MOVIE_PAUSED; }));
  PumpEvents(20);  // what the pause queued for this thread
  ExpectOtherThreadsAsleep("paused");
  EXPECT_EQ(wnd->GetPosition(), nPaused);

  // Playing again wakes the worker and the sound.
  wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() > nPaused + 200; }));

  wnd->Stop(false, true);
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_STOPPED; }));
  PumpEvents(20);
  ExpectOtherThreadsAsleep("stopped");
  parent.reset();
}

}  // namespace
