/*
 * Tests the lifecycle of WYXBaseThread through two subclasses: CountingThread, which loops until
 * its stop flag (or a separate release flag) is set, and QuickThread, which returns 42 at once.
 * The tests drive Start, RequestStop, Wait and QueryState from the test thread and poll the public
 * state fields with a local WaitFor. They check that Wait reports -2 when there is no thread
 * object, and that a Wait which sees the thread end drops that object. They also check that Start
 * refuses while a run is active and clears the old stop request on restart, and that Wait times
 * out on a thread that ignores the stop flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/WYXBaseThread.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingThread : public WYXBaseThread {
 public:
  explicit CountingThread(bool honourStop = true, int result = 7) : m_honourStop(honourStop), m_result(result) {}
  // StopAndWait runs in the derived destructor, so Run has ended before the members it reads are
  // destroyed.
  ~CountingThread() override { StopAndWait(); }
  int Run() override {
    ++m_runs;
    // Records whether a stop request was already pending when this run began; the restart test
    // expects false.
    m_sawStopAtStart = m_bStop.load();
    // With honourStop false the loop ignores m_bStop and ends only on m_release, so a Wait with a
    // timeout can be made to expire.
    while (!(m_honourStop ? m_bStop.load() : m_release.load()))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m_result;
  }
  bool m_honourStop;
  int m_result;
  std::atomic<bool> m_release{false};
  std::atomic<int> m_runs{0};
  std::atomic<bool> m_sawStopAtStart{false};
};

class QuickThread : public WYXBaseThread {
 public:
  ~QuickThread() override { StopAndWait(); }
  int Run() override { return 42; }
};

template <typename Pred>
bool WaitFor(Pred pred, int ms = 2000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  // Polls without an event loop; the final pred() after the deadline still counts a condition met
  // at the last moment.
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

}  // namespace

TEST(BaseThread, WaitWithoutThreadAndAfterRunReturned) {
  QuickThread t;
  // -2 means no thread object exists, both before the first Start and after a successful Wait has
  // released it.
  EXPECT_EQ(t.Wait(0), -2);
  EXPECT_EQ(t.QueryState(), THREAD_NONE);
  ASSERT_NE(t.Start(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return t.m_nState == THREAD_ENDED; }));
  EXPECT_EQ(t.m_nExitCode, 42);
  EXPECT_EQ(t.QueryState(), THREAD_ENDED);
  EXPECT_EQ(t.Wait(0), 0);  // the thread object goes
  EXPECT_EQ(t.m_pThread, nullptr);
  EXPECT_EQ(t.Wait(0), -2);
}

TEST(BaseThread, StartRefusesWhileRunningAndRestartsWithAClearedStopFlag) {
  CountingThread t;
  CWinThread* first = t.Start(nullptr, 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(t.m_nState, THREAD_RUNNING);
  EXPECT_EQ(t.m_nParam, 5);
  EXPECT_EQ(t.Start(), nullptr);  // still running
  EXPECT_EQ(t.m_pThread, first);
  EXPECT_EQ(t.QueryState(), THREAD_RUNNING);

  t.RequestStop();
  ASSERT_TRUE(WaitFor([&] { return t.m_nState == THREAD_ENDED; }));
  // Started again without a Wait: the old object is replaced and the new Run
  // does not see the old stop request.
  ASSERT_NE(t.Start(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return t.m_runs == 2; }));
  EXPECT_FALSE(t.m_sawStopAtStart);
  // The first run ended with 7, so 0 here shows the restart reset the exit code before the new run
  // returned.
  EXPECT_EQ(t.m_nExitCode, 0);  // running again
  t.RequestStop();
  EXPECT_EQ(t.Wait(INFINITE), 0);
  EXPECT_EQ(t.m_nExitCode, 7);
}

TEST(BaseThread, WaitTimesOutOnAThreadThatIgnoresTheStopFlag) {
  CountingThread t(/*honourStop=*/false);
  ASSERT_NE(t.Start(), nullptr);
  t.RequestStop();
  const auto before = Clock::now();
  EXPECT_EQ(t.Wait(200), static_cast<int>(WAIT_TIMEOUT));
  // The lower bound is 190 rather than 200 to allow for clock granularity while still proving Wait
  // really blocked.
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(190));
  EXPECT_NE(t.m_pThread, nullptr);  // the object stays
  // Releasing lets Run return, so the following Wait(INFINITE) finishes and the destructor's
  // StopAndWait has nothing left to wait for.
  t.m_release = true;
  EXPECT_EQ(t.Wait(INFINITE), 0);
}

TEST(BaseThread, DestructionStopsAHonouringThreadAtOnce) {
  const auto before = Clock::now();
  {
    CountingThread t;
    ASSERT_NE(t.Start(), nullptr);
  }
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(900));  // one attempt, not ten
  { CountingThread never; }                                          // no thread: no attempt
}
