#include <chrono>
#include <thread>

#include "audio/WYXAviAudio.h"
#include "engine/WYXMovieWndInternal.h"
#include "platform/base/Log.h"
#include "platform/base/MMTimer.h"

// Playback faster or slower than recorded: the clock, the tick timer and
// the sound follow the rate.

namespace {

constexpr float kMinRate = 0.25f;
constexpr float kMaxRate = 4.0f;
// Waits for the worker to notice a change of its flags: 10 ms polls, about
// one second in all, as Pause waits.
constexpr int kWorkerWaitRounds = 101;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

UINT WYXMovieWnd::TickPeriodFor(float fRate) const {
  const double period = static_cast<double>(m_fFrameMs) * 0.5 / static_cast<double>(fRate);
  return period < 5.0 ? 5u : static_cast<UINT>(period);
}

bool WYXMovieWnd::SetPlaybackRate(float fRate) {
  if (!(fRate >= kMinRate && fRate <= kMaxRate)) return false;
  std::lock_guard stateLock(m_stateLock);
  if (fRate == m_fRate) return true;
  WYXMovieThread& t = *m_thread;
  // A playing movie holds still while the rate changes: the worker idles,
  // so the clock it reads and the sound it follows change together. Nobody
  // is told: to the owner the movie never stopped playing.
  const bool bPlaying = t.m_nMovieState == MOVIE_PLAYING && t.m_bPlaying && !t.m_bStop;
  if (bPlaying) {
    if (const UINT nTimer = m_nTickTimer.exchange(0)) timeKillEvent(nTimer);
    if (m_pAudio) m_pAudio->Pause();
    t.m_bPlaying = false;
    t.m_bQuit = false;
    t.m_bPaused = true;
    for (int i = 0; i < kWorkerWaitRounds && t.m_nMovieState == MOVIE_PLAYING; ++i) SleepMs(10);
  }
  // Where the clock stands now; a paused or stopped movie is at m_nPosition.
  const int nPosition = m_nPosition;

  m_fRate = fRate;
  if (m_fFrameMs > 0.0f) m_nTickPeriod = TickPeriodFor(fRate);
  if (m_pAudio) {
    // Buffers already stretched (or queued at the old rate) are dropped; the
    // sound starts again where the picture is, at the new rate.
    m_pAudio->Stop();
    m_pAudio->SetTempo(fRate);
    if (!m_bSeeking) m_pAudio->SetStartTime(nPosition);
  }
  QLOG("engine", "playback rate %g at %d ms", static_cast<double>(fRate), nPosition);

  if (bPlaying) {
    m_dwLastClock = m_dwClockBase = timeGetTime();
    m_bClockFromSound = false;
    if (m_pAudio) m_pAudio->Resume();
    t.m_bPaused = false;
    t.m_bQuit = false;
    t.m_bPlaying = true;
    t.Wake();
    if (m_nTickTimer == 0)
      m_nTickTimer = timeSetEvent(m_nTickPeriod, 0, &WYXMovieWnd::MovieTimerProc, this, TIME_PERIODIC);
    for (int i = 0; i < kWorkerWaitRounds && t.m_nMovieState != MOVIE_PLAYING && !t.m_bStop; ++i) SleepMs(10);
  }
  return true;
}
