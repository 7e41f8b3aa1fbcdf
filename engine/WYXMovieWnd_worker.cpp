#include <chrono>
#include <thread>

#include "engine/WYXMovieWndInternal.h"

// The worker thread: runs the clock steps while playing, sleeps while paused
// until Play or Stop wakes it.

namespace {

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
  for (;;) {
    if (m_bQuit) break;
    if (m_bPaused) {
      m_nMovieState = MOVIE_PAUSED;
      IdleWait(INFINITE);
    } else if (m_bPlaying) {
      m_nMovieState = MOVIE_PLAYING;
      // One raised flag stands for any number of missed ticks.
      if (m_bTick.exchange(false))
        m_pOwner->OnFrameTick();
      else
        std::this_thread::sleep_for(kPollInterval);
    }
    if (m_bStop) break;
  }
  m_nMovieState = MOVIE_STOPPED;
  return 0;
}
