#include <QApplication>
#include <chrono>

#include "engine/WYXMovieWndInternal.h"
#include "media/WYXAviFile.h"

// Exact jumps that need a long decode: the first jump into an hour of delta
// frames, before the checkpoint pass has got there, decodes for seconds.
// Such a jump is decoded on a worker of its own, at normal priority, in
// slices under m_frameLock; the window keeps painting and taking input, and
// a newer jump (or a close) makes the worker give up after the frame it is
// on.

namespace {

// How long one slice holds m_frameLock: short enough that a clock step or a
// close that needs the lock hardly waits, long enough that taking it again
// costs nothing. Each slice leaves a checkpoint behind, so a later jump into
// the stretch decoded decodes for about a slice at most.
constexpr auto kJumpSlice = std::chrono::milliseconds(10);

}  // namespace

WYXMovieWnd::JumpResult WYXMovieWnd::JumpTo(int nTime) {
  // A slice under way ends at its next frame and gives the lock up.
  const unsigned nSeq = ++m_nJumpSeq;
  bool bShown = false;
  {
    std::lock_guard frameLock(m_frameLock);
    const int nStream = m_nVideoStream;
    if (IsValidVideoStream(nStream) && m_file->FramesToFetch(nStream, nTime, m_nCurSample) > m_nSyncJumpFrames) {
      {
        std::lock_guard jumpLock(m_jumpLock);
        m_nJumpTarget = nTime;
        m_nJumpPending = nSeq;
        if (!m_jumpThread.joinable()) m_jumpThread = std::thread([this] { RunJumpWorker(); });
      }
      m_jumpWake.notify_one();
      RunOnUiThread([this] { UpdateBusyCursor(); });
      return JumpResult::kPending;
    }
    m_nJumpPending = 0;
    bShown = ShowFrameAt(nTime, false);
  }
  RunOnUiThread([this] { UpdateBusyCursor(); });
  return bShown ? JumpResult::kShown : JumpResult::kUnchanged;
}

void WYXMovieWnd::CancelJump() {
  ++m_nJumpSeq;
  if (m_nJumpPending.exchange(0) != 0) RunOnUiThread([this] { UpdateBusyCursor(); });
}

void WYXMovieWnd::RunJumpWorker() {
  unsigned nTaken = 0;
  for (;;) {
    unsigned nSeq = 0;
    int nTime = 0;
    {
      std::unique_lock jumpLock(m_jumpLock);
      m_jumpWake.wait(jumpLock, [&] { return m_bJumpQuit || (m_nJumpPending != 0 && m_nJumpPending != nTaken); });
      if (m_bJumpQuit) return;
      nSeq = nTaken = m_nJumpPending;
      nTime = m_nJumpTarget;
    }
    while (m_nJumpSeq == nSeq) {
      {
        std::lock_guard frameLock(m_frameLock);
        if (m_nJumpSeq != nSeq) break;
        const auto until = std::chrono::steady_clock::now() + kJumpSlice;
        const LONG nLeft = m_file->CatchUp(
            m_nVideoStream, nTime, [&] { return m_nJumpSeq == nSeq && std::chrono::steady_clock::now() < until; });
        if (m_nJumpSeq != nSeq) break;
        if (nLeft <= 0) {
          // Only the target's own frame is left (or decoding failed, and
          // the fetch does what it can): the one way a picture is shown.
          ShowFrameAt(nTime, false);
          unsigned nExpected = nSeq;
          if (m_nJumpPending.compare_exchange_strong(nExpected, 0)) RunOnUiThread([this] { UpdateBusyCursor(); });
          break;
        }
      }
      // Whoever waits for the lock gets it between two slices.
      std::this_thread::yield();
    }
  }
}

void WYXMovieWnd::StopJumpWorker() {
  CancelJump();
  {
    std::lock_guard jumpLock(m_jumpLock);
    m_bJumpQuit = true;
  }
  m_jumpWake.notify_one();
  if (m_jumpThread.joinable()) m_jumpThread.join();
  if (m_bBusyCursor) {
    m_bBusyCursor = false;
    QApplication::restoreOverrideCursor();
  }
}

void WYXMovieWnd::UpdateBusyCursor() {
  const bool bBusy = IsJumpPending();
  if (bBusy == m_bBusyCursor) return;
  m_bBusyCursor = bBusy;
  if (bBusy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}
