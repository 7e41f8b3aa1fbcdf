/*
 * Runs a subclass's Run on one owned thread. Start creates the thread suspended, marks it running
 * and only then resumes it; ThreadEntry records Run's result and THREAD_ENDED. Owners stop it by
 * setting m_bStop and calling Wake, which ends any IdleWait, then Wait deletes the thread object
 * once its handle signals. StopAndWait repeats that cycle under m_lock, which Start and Wait also
 * take.
 */
#include "engine/WYXBaseThread.h"

#include <chrono>

namespace {
constexpr int kDestructorAttempts = 10;
constexpr DWORD kDestructorWaitMs = 1000;
}  // namespace

WYXBaseThread::~WYXBaseThread() { StopAndWait(); }

void WYXBaseThread::StopAndWait() {
  for (int attempt = 0; attempt < kDestructorAttempts; ++attempt) {
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (!m_pThread) return;
    }
    m_bStop = true;
    Wake();
    Wait(kDestructorWaitMs);
  }
  // A Run that ignored ten stop requests still uses this object: leaving it
  // running would let it touch freed memory, so wait for it without limit.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_pThread) {
    m_bStop = true;
    Wake();
    Wait(INFINITE);
  }
}

void WYXBaseThread::Wake() {
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_bWakeup = true;
  }
  m_wakeCv.notify_all();
}

void WYXBaseThread::IdleWait(DWORD dwMilliseconds) {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  auto woken = [&] { return m_bWakeup || m_bStop; };
  if (dwMilliseconds == INFINITE)
    m_wakeCv.wait(lock, woken);
  else
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), woken);
  // Cleared on every return, timeouts included, so one Wake ends only one IdleWait.
  m_bWakeup = false;
}

UINT WYXBaseThread::ThreadEntry(void* pParam) {
  auto* self = static_cast<WYXBaseThread*>(pParam);
  const int result = self->Run();
  self->m_nExitCode = result;
  self->m_nState = THREAD_ENDED;
  return static_cast<UINT>(result);
}

CWinThread* WYXBaseThread::Start(void* pNotifyWnd, int nParam) {
  CWinThread* thread = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_pThread) {
      // A stored THREAD_RUNNING is rechecked so that a thread which has already exited can be
      // replaced.
      if (m_nState == THREAD_RUNNING) m_nState = QueryState();
      if (m_nState != THREAD_ENDED) return nullptr;
      delete m_pThread;
      m_pThread = nullptr;
    }
    m_hNotifyWnd = pNotifyWnd;
    m_nParam = nParam;
    m_nExitCode = 0;
    m_pThread = AfxBeginThread(&WYXBaseThread::ThreadEntry, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    m_bStop = false;
    thread = m_pThread;
    if (thread) {
      // The object stays ours, so Wait can still read its handle after the thread exits and then
      // delete it.
      thread->m_bAutoDelete = false;
      // Set before the thread can run, so its own THREAD_ENDED is never overwritten.
      m_nState = THREAD_RUNNING;
      thread->ResumeThread();
    } else {
      m_nState = THREAD_NONE;
    }
  }
  return thread;
}

int WYXBaseThread::QueryState() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_pThread) return THREAD_NONE;
  DWORD code = 0;
  // If the exit code cannot be read, the thread counts as ended.
  if (!GetExitCodeThread(m_pThread->m_hThread, &code)) return THREAD_ENDED;
  return code == STILL_ACTIVE ? THREAD_RUNNING : THREAD_ENDED;
}

int WYXBaseThread::Wait(DWORD dwMilliseconds) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_pThread) return -2;
  if (m_nState == THREAD_RUNNING) m_nState = QueryState();
  const DWORD result = WaitForSingleObject(m_pThread->m_hThread, dwMilliseconds);
  // On WAIT_TIMEOUT the object is kept, so a later Wait or StopAndWait can try again.
  if (result == WAIT_OBJECT_0) {
    delete m_pThread;
    m_pThread = nullptr;
  }
  return static_cast<int>(result);
}
