// What the engine tests and the benchmarks read or set of a movie window
// beyond its owners' accessors: window timers, clock figures, and state a
// test puts in place without a movie behind it.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/WYXMovieWnd.h"
#include "media/WYXAviFile.h"

struct MovieWndTestAccess {
  static std::atomic<DWORD>& Options(WYXMovieWnd& w) { return w.m_dwOptions; }
  static std::atomic<bool>& HasFrame(WYXMovieWnd& w) { return w.m_bHasFrame; }
  static std::atomic<bool>& Seeking(WYXMovieWnd& w) { return w.m_bSeeking; }
  static RECT& WindowRect(WYXMovieWnd& w) { return w.m_rcWindow; }
  static WYXAviFile* File(WYXMovieWnd& w) { return w.m_file.get(); }
  static int Position(const WYXMovieWnd& w) { return w.m_nPosition; }
  static float FrameMs(const WYXMovieWnd& w) { return w.m_fFrameMs; }
  static UINT TickPeriod(const WYXMovieWnd& w) { return w.m_nTickPeriod; }
  static UINT TickTimer(const WYXMovieWnd& w) { return w.m_nTickTimer; }
  static int NextStepUs(const WYXMovieWnd& w) { return w.m_nNextStepUs; }
  static UINT DeferredPlayTimer(const WYXMovieWnd& w) { return w.m_nDeferredPlayTimer; }
  static UINT SeekRefreshTimer(const WYXMovieWnd& w) { return w.m_nSeekRefreshTimer; }
  static LONG& SyncJumpFrames(WYXMovieWnd& w) { return w.m_nSyncJumpFrames; }
  static std::recursive_mutex& FrameLock(WYXMovieWnd& w) { return w.m_frameLock; }
};
