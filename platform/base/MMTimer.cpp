/*
 * Runs each timer on its own thread, which waits on the timer's condition variable until the timer
 * is due or killed. A registry guarded by one mutex maps ids to running timers. Whichever side
 * removes a timer's entry settles the thread: timeKillEvent joins it, while a finished one-shot
 * thread detaches itself.
 */
#include "platform/base/MMTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Timer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK proc = nullptr;
  void* user = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  bool killed = false;
  std::thread thread;
};

struct Timers {
  std::mutex mutex;
  std::map<UINT, std::shared_ptr<Timer>> running;
  UINT next = 1;
};

// Never destroyed, so a timer still running at exit finds it.
Timers& AllTimers() {
  static Timers* timers = new Timers;
  return *timers;
}

std::atomic<MillisecondClock> g_clock{nullptr};

void TimerMain(std::shared_ptr<Timer> t) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(t->delay);
  auto due = Clock::now() + period;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(t->mutex);
      // The predicate makes spurious wake-ups harmless; a true result means the timer was killed,
      // so the thread ends without a callback.
      if (t->cv.wait_until(lock, due, [&] { return t->killed; })) return;
    }
    // No lock is held during the callback, so the callback may call timeKillEvent on its own
    // timer.
    t->proc(t->id, 0, t->user, nullptr, nullptr);
    if (!t->periodic) break;
    // With a 10 ms period, due at 100 and a callback ending at 135, due becomes 110, which is
    // past, so the next call waits until 145.
    due += period;
    auto now = Clock::now();
    if (due < now) due = now + period;  // late: no catch-up burst
  }
  // A one-shot timer retires itself unless a kill is already under way (the
  // killer joins then).
  Timers& all = AllTimers();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.running.find(t->id);
  if (it != all.running.end() && it->second == t) {
    all.running.erase(it);
    t->thread.detach();
  }
}

}  // namespace

std::uint64_t MonotonicMilliseconds() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(ms.count());
}

void SetMillisecondClock(MillisecondClock clock) { g_clock = clock; }

DWORD timeGetTime() {
  const MillisecondClock clock = g_clock.load();
  return static_cast<DWORD>(clock ? clock() : MonotonicMilliseconds());
}

UINT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK lpTimeProc, void* dwUser, UINT fuEvent) {
  if (!lpTimeProc || uDelay == 0) return 0;
  auto t = std::make_shared<Timer>();
  t->delay = uDelay;
  t->periodic = (fuEvent & TIME_PERIODIC) != 0;
  t->proc = lpTimeProc;
  t->user = dwUser;
  Timers& all = AllTimers();
  std::lock_guard<std::mutex> lock(all.mutex);
  do {
    // Ids skip 0, which signals failure, and skip any id still running after next has wrapped
    // around.
    t->id = all.next++;
  } while (t->id == 0 || all.running.count(t->id));
  try {
    t->thread = std::thread(TimerMain, t);
  } catch (...) {
    return 0;
  }
  // The entry is made while all.mutex is held, so a fast one-shot thread cannot look for its entry
  // before the entry exists.
  all.running[t->id] = t;
  return t->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  std::shared_ptr<Timer> t;
  {
    Timers& all = AllTimers();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.running.find(uTimerID);
    if (it == all.running.end()) return MMSYSERR_INVALPARAM;
    t = it->second;
    // Because the entry is gone, the timer's thread finds none and does not detach itself, which
    // leaves it to this call to join.
    all.running.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    t->killed = true;
  }
  t->cv.notify_all();
  // A join from the timer's own callback would wait on itself forever, so the thread is detached
  // instead.
  if (t->thread.get_id() == std::this_thread::get_id())
    t->thread.detach();
  else if (t->thread.joinable())
    t->thread.join();
  return TIMERR_NOERROR;
}
