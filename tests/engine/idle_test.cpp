// A paused or stopped player wakes nobody: the worker, the tick timer and the
// sound threads sleep until the next command. Wake-ups are counted per thread
// by the system (voluntary context switches), so nothing in the player counts.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "engine/WYXMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tools/measure/ThreadWakeups.h"

using namespace moviefixtures;

namespace {

using Threads = std::map<long, ThreadWakeupSample>;

// Each thread the player started (not in `earlier`; this one only sleeps),
// over about a second: no more than a handful of wake-ups (a clock that kept
// polling would show 50 to 200).
void ExpectPlayerThreadsAsleep(const Threads& earlier, const char* when) {
  SCOPED_TRACE(when);
  const auto before = SampleThreadWakeups();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto after = SampleThreadWakeups();
  for (const auto& [tid, w] : WakeupsBetween(before, after)) {
    if (earlier.count(tid)) continue;
    EXPECT_LE(w.voluntary, 5) << "thread " << tid << " (" << w.name << ") kept waking up";
  }
}

TEST(IdleTest, APausedOrStoppedMovieWithSoundWakesNoThread) {
  EnsureQtApp();
  SelectNullWaveOut();
  SetNullWaveOutOptions(NullWaveOutOptions{});
  TempMovie movie("idle");
  ASSERT_TRUE(WriteMovie(movie.str(), MovieSpec{.rate = 25, .frames = 100, .soundMs = 4000, .soundFormatTag = 1}));
  // This thread, and whatever the toolkit or a sanitizer runs, came first.
  const Threads earlier = SampleThreadWakeups();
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
  ExpectPlayerThreadsAsleep(earlier, "paused");
  EXPECT_EQ(wnd->GetPosition(), nPaused);

  // Playing again wakes the worker and the sound.
  wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPosition() > nPaused + 200; }));

  wnd->Stop(false, true);
  ASSERT_TRUE(WaitFor([&] { return wnd->GetState() == MOVIE_STOPPED; }));
  PumpEvents(20);
  ExpectPlayerThreadsAsleep(earlier, "stopped");
  parent.reset();
}

}  // namespace
