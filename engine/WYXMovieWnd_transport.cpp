#include "engine/WYXMovieWnd.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "audio/WYXAviAudio.h"
#include "engine/AppMainWindow.h"
#include "engine/WYXMovieWndInternal.h"
#include "media/WYXAviFile.h"
#include "platform/base/Log.h"
#include "platform/base/MMTimer.h"
#include "platform/base/MulDiv.h"

// Play, pause, stop, seeking and stepping; the playback clock and its steps;
// the window timers.

namespace {

constexpr int kDeferredPlayDelay = 25;
constexpr int kPlayReportWaitMs = 25;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---------------------------------------------------------------------------
// Window timers, from either thread.

void WYXMovieWnd::ArmWindowTimer(UINT nId) {
  const bool bRefresh = nId == IDT_SEEK_REFRESH;
  std::atomic<UINT>& id = bRefresh ? m_nSeekRefreshTimer : m_nDeferredPlayTimer;
  std::atomic<unsigned>& seq = bRefresh ? m_nSeekRefreshSeq : m_nDeferredPlaySeq;
  QTimer* pTimer = bRefresh ? &m_seekRefreshTimer : &m_deferredPlayTimer;
  const int nDelay = bRefresh ? static_cast<int>(m_nSeekRefreshDelay) : kDeferredPlayDelay;
  id = nId;
  const unsigned nSeq = ++seq;
  // A later arm or kill from either thread supersedes this one.
  RunOnUiThread([&seq, nSeq, pTimer, nDelay] {
    if (seq == nSeq) pTimer->start(nDelay);
  });
}

void WYXMovieWnd::KillWindowTimer(UINT nId) {
  const bool bRefresh = nId == IDT_SEEK_REFRESH;
  std::atomic<UINT>& id = bRefresh ? m_nSeekRefreshTimer : m_nDeferredPlayTimer;
  std::atomic<unsigned>& seq = bRefresh ? m_nSeekRefreshSeq : m_nDeferredPlaySeq;
  QTimer* pTimer = bRefresh ? &m_seekRefreshTimer : &m_deferredPlayTimer;
  id = 0;
  const unsigned nSeq = ++seq;
  RunOnUiThread([&seq, nSeq, pTimer] {
    if (seq == nSeq) pTimer->stop();
  });
}

// ---------------------------------------------------------------------------
// Transport.

int WYXMovieWnd::Play() {
  std::lock_guard stateLock(m_stateLock);
  if (m_nSeekRefreshTimer) KillWindowTimer(IDT_SEEK_REFRESH);
  if (m_nDeferredPlayTimer) KillWindowTimer(IDT_DEFERRED_PLAY);
  if (m_thread->m_nMovieState == MOVIE_PLAYING && m_thread->m_bPlaying) return MOVIE_PLAYING;
  // Nothing loaded: a worker would only find the end at once and report a
  // playback that never happened.
  if (m_strFile.empty() && m_pAudio == nullptr) return m_thread->m_nMovieState;

  m_dwLastClock = m_dwClockBase = timeGetTime();
  m_bClockFromSound = false;
  if (m_nPosition >= GetEndPosition()) {
    m_nPosition = GetStartPosition();
    int nPos = m_nPosition;
    Seek(&nPos, true, false, false);
  }
  if (m_pAudio) m_pAudio->Resume();

  WYXMovieThread& t = *m_thread;
  if (t.m_bPaused && !t.m_bStop) {
    t.m_bPaused = false;
    t.m_bQuit = false;
    t.m_bPlaying = true;
    t.Wake();
  } else if (!t.m_bPlaying) {
    // A worker asked to stop a moment ago may not have ended yet; it ends at
    // its next poll, so let it go before starting the next one.
    if (t.m_bStop && t.QueryState() == THREAD_RUNNING) t.Wait(1000);
    t.m_bPaused = false;
    t.m_bQuit = false;
    t.m_bPlaying = true;
    if (t.Start(this, 0) == nullptr) {
      t.m_bPlaying = false;
      t.m_bPaused = false;
      t.m_bQuit = true;
      t.m_bTick = false;
    }
  }
  if (m_nTickTimer == 0)
    m_nTickTimer = timeSetEvent(m_nTickPeriod, 0, &WYXMovieWnd::MovieTimerProc, this, TIME_PERIODIC);
  // Up to 25 ms for the worker to report that it plays; the user interface
  // thread goes back to painting as soon as it has.
  for (int i = 0; i < kPlayReportWaitMs && t.m_nMovieState != MOVIE_PLAYING && t.m_bPlaying; ++i) SleepMs(1);
  const int nState = t.m_nMovieState;
  NotifyState();
  return nState;
}

int WYXMovieWnd::Pause() {
  std::lock_guard stateLock(m_stateLock);
  WYXMovieThread& t = *m_thread;
  int nState = t.m_nMovieState;
  if (nState != MOVIE_PLAYING || !t.m_bPlaying) return nState;
  if (m_pAudio) m_pAudio->Pause();
  // Nothing steps while paused: the tick timer goes until Play starts it
  // again, so a paused player wakes nobody.
  if (const UINT nTimer = m_nTickTimer.exchange(0)) timeKillEvent(nTimer);
  t.m_bPlaying = false;
  t.m_bQuit = false;
  t.m_bPaused = true;
  for (int i = 0; i < 101 && (nState = t.m_nMovieState) == MOVIE_PLAYING; ++i) SleepMs(10);
  NotifyState();
  return nState;
}

void WYXMovieWnd::Stop(bool bRewind, bool bWait) {
  std::lock_guard stateLock(m_stateLock);
  if (const UINT nTimer = m_nTickTimer.exchange(0)) timeKillEvent(nTimer);
  WYXMovieThread& t = *m_thread;
  if (t.m_nState == THREAD_RUNNING) t.m_nState = t.QueryState();
  if (t.m_nState == THREAD_RUNNING) {
    if (m_pAudio) m_pAudio->Stop();
    t.RequestStop();
    // A worker at the end of the movie gives up its end handling once it sees
    // the stop request, so it never waits for the lock held here.
    if (bWait) t.Wait(INFINITE);
    t.m_bPlaying = false;
    t.m_bPaused = false;
    t.m_bQuit = true;
    t.m_bTick = false;
    if (bRewind) {
      m_nPosition = GetStartPosition();
      int nPos = m_nPosition;
      Seek(&nPos, true, false, true);
    }
    // Only a stop that ended playback has news for the owner; a Close of a
    // movie that never played posts just its MOVIE_CLOSED.
    NotifyState();
  }
  t.m_bTick = false;
}

int WYXMovieWnd::Seek(int* pnPos, bool bFinal, bool bExact, bool bNoStopAtEnd) {
  int nResult = m_thread->m_nMovieState;
  m_nPendingPos = -1;
  if (m_nSeekRefreshTimer) KillWindowTimer(IDT_SEEK_REFRESH);
  if (m_nDeferredPlayTimer) KillWindowTimer(IDT_DEFERRED_PLAY);
  if (m_strFile.empty() && m_pAudio == nullptr) return nResult;
  if (pnPos == nullptr) return nResult;

  if (!bFinal && m_thread->m_nMovieState == MOVIE_PLAYING) {
    if (!(m_dwOptions & MOVIE_OPT_NO_SEEK_RESUME)) m_bSeeking = true;
    nResult = Pause();
  }
  if (m_pAudio) m_pAudio->Stop();
  if (*pnPos < 0) *pnPos = 0;

  bool bFast = false;
  if (m_bAudioOnly && m_pAudio) {
    *pnPos = std::min(*pnPos, GetEndPosition());
    m_nPosition = *pnPos;
  } else {
    *pnPos = std::min(*pnPos, GetEndPosition());
    m_nPendingPos = *pnPos;
    m_dwLastClock = m_dwClockBase = timeGetTime();
    m_bClockFromSound = false;
    bFast = !bFinal && !bExact && static_cast<float>(m_nFastSeekFrames) * m_fFrameMs <= m_fNotifyThreshold.load();
    m_nPosition = *pnPos;
    const int nShownBefore = m_nShownSample;
    // A jump given up had said its target: the position to say is now this one.
    bool bMoved = IsJumpPending();
    if (bFast) {
      CancelJump();
      bMoved = ShowFrameAt(m_nPosition, true) || bMoved;
    } else {
      // A pending jump still says where the movie is now, before its picture.
      bMoved = JumpTo(m_nPosition) != JumpResult::kUnchanged || bMoved;
    }
    if (bMoved || m_nShownSample != nShownBefore) NotifyPosition();
  }

  if (bFinal) {
    if (m_pAudio) {
      m_pAudio->SetStartTime(*pnPos);
      // A seek that lands while the movie plays on (a click on the slider)
      // has just closed the sound: it plays on from the new place and takes
      // the clock as a start does. A pause for the seek resumes by Play.
      const WYXMovieThread& t = *m_thread;
      if (!m_bSeeking && t.m_bPlaying && !t.m_bPaused && !t.m_bStop) m_pAudio->Resume();
    }
    if (m_bSeeking) {
      m_bSeeking = false;
      if (m_nPosition >= GetEndPosition()) {
        if (!bNoStopAtEnd) {
          Stop(false, false);
          if (!(m_dwOptions & MOVIE_OPT_REPEAT)) return nResult;
        }
      }
      if (m_nDeferredPlayTimer == 0) ArmWindowTimer(IDT_DEFERRED_PLAY);
    }
  } else if (bFast) {
    ArmWindowTimer(IDT_SEEK_REFRESH);
  }
  return nResult;
}

int WYXMovieWnd::StepForward() {
  const int nState = m_thread->m_nMovieState;
  const int nStream = m_nVideoStream;
  if ((GetState() == MOVIE_PAUSED || GetState() == MOVIE_STOPPED) && IsValidVideoStream(nStream)) {
    if (const AVISTREAMINFOA* pInfo = m_file->GetVideoStreamInfo(nStream)) {
      int nPos = GetPosition() + MulDiv(1000, static_cast<int>(pInfo->dwScale), static_cast<int>(pInfo->dwRate));
      Seek(&nPos, true, false, false);
    }
  }
  return nState;
}

int WYXMovieWnd::StepBackward() {
  const int nState = m_thread->m_nMovieState;
  const int nStream = m_nVideoStream;
  if ((GetState() == MOVIE_PAUSED || GetState() == MOVIE_STOPPED) && IsValidVideoStream(nStream)) {
    if (const AVISTREAMINFOA* pInfo = m_file->GetVideoStreamInfo(nStream)) {
      int nPos = GetPosition() - MulDiv(1000, static_cast<int>(pInfo->dwScale), static_cast<int>(pInfo->dwRate));
      Seek(&nPos, true, false, false);
    }
  }
  return nState;
}

// ---------------------------------------------------------------------------
// Clock and clock steps.

void WYXMovieWnd::MovieTimerProc(UINT uTimerID, UINT /*uMsg*/, void* dwUser, void*, void*) {
  auto* pWnd = static_cast<WYXMovieWnd*>(dwUser);
  if (pWnd && uTimerID == pWnd->m_nTickTimer) pWnd->m_thread->m_bTick = true;
}

int WYXMovieWnd::GetClockPosition() {
  if (m_pAudio && m_pAudio->m_bStarted && !m_pAudio->m_bInput) {
    const int nPos = m_pAudio->GetPosition();
    // -1: the sound stopped supplying the clock just now (its end or a stall).
    if (nPos >= 0) {
      m_bClockFromSound = true;
      return nPos;
    }
  }
  const DWORD dwNow = timeGetTime();
  // Hand-over from the sound: count on from the sound's last position, from now.
  if (m_bClockFromSound.exchange(false)) m_dwClockBase = dwNow;
  m_dwLastClock = dwNow;
  const auto nElapsed = static_cast<std::int32_t>(dwNow - m_dwClockBase);
  const int nPos = m_nPosition + static_cast<int>(static_cast<float>(nElapsed) * m_fRate);
  // A sound that stalled and plays again takes the clock back from here.
  if (m_pAudio && !m_pAudio->m_bInput && m_pAudio->RetakeClock(nPos)) m_bClockFromSound = true;
  return nPos;
}

bool WYXMovieWnd::LockStateFromWorker() {
  while (!m_stateLock.try_lock()) {
    if (m_thread->m_bStop) return false;
    SleepMs(1);
  }
  // A stop that got in first (the owner's, or an earlier end) has already
  // decided what happens; a second end handling would undo it.
  if (m_thread->m_bStop) {
    m_stateLock.unlock();
    return false;
  }
  return true;
}

bool WYXMovieWnd::HandleEnd() {
  if (!LockStateFromWorker()) return false;
  std::lock_guard stateLock(m_stateLock, std::adopt_lock);
  const DWORD dwOptions = m_dwOptions;
  Stop(!(dwOptions & MOVIE_OPT_HOLD_LAST_FRAME), false);
  if ((dwOptions & MOVIE_OPT_CLOSE_AT_END) && HasAppMainWindow()) {
    m_thread->RequestStop();
    RunOnUiThread([] {
      if (QWidget* pMain = GetAppMainWindow()) pMain->close();
    });
    return false;
  }
  if (dwOptions & MOVIE_OPT_REPEAT) {
    if (m_nDeferredPlayTimer == 0) ArmWindowTimer(IDT_DEFERRED_PLAY);
    return true;
  }
  return false;
}

void WYXMovieWnd::OnFrameTick() {
  WYXMovieThread& t = *m_thread;
  m_nNextStepUs = -1;
  // Positions stay within the movie; the clock may have run past its end.
  m_nPosition = std::min(GetClockPosition(), GetEndPosition());
  if (t.m_bStop) return;

  const int nPos = m_nPosition;
  const int nDist = std::abs(nPos - m_nNotifiedPos);
  if (m_nNotifiedPos == 0 || static_cast<float>(nDist) > m_fNotifyThreshold.load() ||
      nDist > static_cast<int>(m_nMaxNotifyGap))
    NotifyPosition();

  if (m_bAudioOnly && m_pAudio) {
    if (nPos >= GetEndPosition() && !HandleEnd()) return;
  } else {
    if (t.m_bStop) return;
    if ((m_dwOptions & MOVIE_OPT_END_CHECK_FIRST) && nPos >= GetEndPosition() && !HandleEnd()) return;
    // While a jump is being decoded its picture is the next one to show.
    const bool bNewFrame = !IsJumpPending() && ShowFrameAt(nPos, false);
    if (t.m_bStop) return;
    // The ticks come every half frame, a quarter of a frame late on average
    // for any one frame; the worker steps again when the next frame is due,
    // so that each picture comes with its sound.
    if (!IsJumpPending()) {
      const LONG nNext = m_file->VideoSampleToTime(m_nVideoStream, m_nCurSample + 1);
      // A frame due later than a second from now is left to the ticks (the
      // file's rate may make a frame last for hours).
      const float fWaitUs = static_cast<float>(std::int64_t{nNext} - nPos) * 1000.0f / m_fRate;
      if (nNext > nPos && nNext <= GetEndPosition() && fWaitUs <= 1e6f)
        m_nNextStepUs = std::max(static_cast<int>(fWaitUs), 500);
    }
    // Shows, without a word from the sound, whether the picture moves on.
    thread_local DWORD dwLogged = 0;
    if (bNewFrame && LogEnabled() && timeGetTime() - dwLogged >= 250) {
      dwLogged = timeGetTime();
      QLOG("engine", "picture at %d ms, clock from the %s", nPos, m_bClockFromSound ? "sound" : "system");
    }
    if (!bNewFrame && nPos >= GetEndPosition() && !HandleEnd()) return;
  }
  m_dwClockBase = m_dwLastClock.load();
}

// ---------------------------------------------------------------------------
// Window timers.

void WYXMovieWnd::OnTimer(UINT nIDEvent) {
  if (nIDEvent == IDT_SEEK_REFRESH) {
    // Killed meanwhile (from the worker): its last message does not count.
    if (m_nSeekRefreshTimer == 0) return;
    KillWindowTimer(IDT_SEEK_REFRESH);
    const int nPending = m_nPendingPos;
    if (nPending >= 0) {
      m_dwLastClock = m_dwClockBase = timeGetTime();
      m_bClockFromSound = false;
      JumpTo(nPending);
      m_nPosition = nPending;
      m_nPendingPos = -1;
    }
  } else if (nIDEvent == IDT_DEFERRED_PLAY) {
    if (m_nDeferredPlayTimer == 0) return;
    KillWindowTimer(IDT_DEFERRED_PLAY);
    Play();
  }
}
