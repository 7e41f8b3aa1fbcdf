#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/WYXMovieWndInternal.h"

// The worker thread: runs the clock steps while playing, sleeps while paused
// until Play or Stop wakes it.

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

int WYXMovieWnd::WYXMovieThread::Run() {
  if (!m_bPlaying) {
    m_nMovieState = MOVIE_STOPPED;
    return 0;
  }
  m_nMovieState = MOVIE_PLAYING;
  if (m_bStop) {
    m_nMovieState = MOVIE_STOPPED;
    return 0;
  }
  // When the last step said the next frame is due; max when it said nothing.
  constexpr Clock::time_point kNone = Clock::time_point::max();
  Clock::time_point due = kNone;
  for (;;) {
    if (m_bQuit) break;
    if (m_bPaused) {
      m_nMovieState = MOVIE_PAUSED;
      due = kNone;
      IdleWait(INFINITE);
    } else if (m_bPlaying) {
      m_nMovieState = MOVIE_PLAYING;
      const Clock::time_point now = Clock::now();
      // One raised flag stands for any number of missed ticks.
      if (m_bTick.exchange(false) || now >= due) {
        m_pOwner->OnFrameTick();
        const int nWaitUs = m_pOwner->m_nNextStepUs;
        due = nWaitUs >= 0 ? now + std::chrono::microseconds(nWaitUs) : kNone;
      } else {
        std::this_thread::sleep_until(std::min(due, now + kPollInterval));
      }
    }
    if (m_bStop) break;
  }
  m_nMovieState = MOVIE_STOPPED;
  return 0;
}
