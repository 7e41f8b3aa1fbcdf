// Shared by the movie window's source files only (WYXMovieWnd*.cpp): the
// worker thread object and the hand-over of effects to the user-interface
// thread.
#pragma once

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <utility>

#include "engine/WYXBaseThread.h"
#include "engine/WYXMovieWnd.h"

class WYXMovieWnd::WYXMovieThread : public WYXBaseThread {
 public:
  explicit WYXMovieThread(WYXMovieWnd* pOwner) : m_pOwner(pOwner) {}
  ~WYXMovieThread() override = default;

  int Run() override;

  std::atomic<bool> m_bTick{false};
  std::atomic<bool> m_bPlaying{false};
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bQuit{true};
  WYXMovieWnd* const m_pOwner;
  std::atomic<int> m_nMovieState{MOVIE_NOT_LOADED};
};

template <class F>
void WYXMovieWnd::RunOnUiThread(F&& f) {
  if (IsUiThread()) {
    // What the worker queued before comes first.
    DrainUiQueue();
    f();
    return;
  }
  bool bWasEmpty;
  {
    std::lock_guard lock(m_uiQueueLock);
    bWasEmpty = m_uiQueue.empty();
    m_uiQueue.emplace_back(std::forward<F>(f));
  }
  if (bWasEmpty) QMetaObject::invokeMethod(this, "DrainUiQueue", Qt::QueuedConnection);
}
