#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base/MMTimer.h"

namespace {

// Waits (up to a minute: the machine may be loaded) until the condition holds.
template <typename F>
bool WaitFor(F condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Count(UINT, UINT, void* user, void*, void*) { ++*static_cast<std::atomic<int>*>(user); }

// Time measured by the timers themselves: another timer of the same period
// has run `periods` times from now.
void WaitPeriods(UINT period, int periods) {
  std::atomic<int> ticks{0};
  const UINT id = timeSetEvent(period, 0, Count, &ticks, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(WaitFor([&] { return ticks >= periods; }));
  timeKillEvent(id);
}

// A callback that, on its third call, stays inside until the test has begun
// to kill its timer, and then a little longer.
struct HeldCallback {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> killing{false};
  static void Run(UINT, UINT, void* user, void*, void*) {
    auto* self = static_cast<HeldCallback*>(user);
    if (++self->calls != 3) return;
    self->inside = true;
    WaitFor([&] { return self->killing.load(); });
    // Long enough that a kill that does not wait returns meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    self->inside = false;
  }
};

TEST(MMTimer, PeriodicUntilKilledAndNeverAfter) {
  HeldCallback held;
  UINT id = timeSetEvent(5, 0, HeldCallback::Run, &held, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return held.inside.load(); }));
  held.killing = true;
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_FALSE(held.inside) << "kill returned during a callback";
  const int after = held.calls;
  WaitPeriods(5, 10);
  EXPECT_EQ(held.calls, after) << "called after the kill";
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "already gone";
}

TEST(MMTimer, RefusesWhatCannotRunAndOneShotRunsOnce) {
  std::atomic<int> calls{0};
  EXPECT_EQ(timeSetEvent(5, 0, nullptr, &calls, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(0, 0, Count, &calls, TIME_PERIODIC), 0u);
  UINT id = timeSetEvent(5, 0, Count, &calls, TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return calls >= 1; }));
  // Ten of its periods later it has still run once.
  WaitPeriods(5, 10);
  EXPECT_EQ(calls, 1);
}

// The monotonic clock moved on by g_shift milliseconds.
std::atomic<std::uint64_t> g_shift{0};
std::uint64_t ShiftedClock() { return MonotonicMilliseconds() + g_shift; }

TEST(MMTimer, ClockWrapsAsThirtyTwoBits) {
  DWORD before = timeGetTime();
  g_shift = 0xFFFFFFFFu - before - 5;
  SetMillisecondClock(ShiftedClock);
  DWORD a = timeGetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DWORD b = timeGetTime();
  SetMillisecondClock(nullptr);
  EXPECT_LT(b, a) << "wrapped";
  EXPECT_GE(static_cast<DWORD>(b - a), 20u);
}

}  // namespace
