#include "app/SignalCloser.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "platform/base/Log.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// A dialog's loop returns at its next turn; a handler that opens another
// dialog on the way out gets it dismissed in the following round. Should a
// loop never return, the window is closed all the same.
constexpr int kCloseRounds = 300;
constexpr int kCloseRoundMs = 10;

// Only async-signal-safe calls here. The user asked once; a second signal
// must not wait for a close that may be stuck.
void OnSignalArrived(int signo) {
  const int saved = errno;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int s : kSignals) sigaction(s, &fallback, nullptr);
  const char byte = static_cast<char>(signo);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalCloser::SignalCloser(QWidget* pWindow) : m_pWindow(pWindow) {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  m_nLoopLevel = QThread::currentThread()->loopLevel() + 1;
  m_pNotifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] { OnSignal(); });
  struct sigaction action {};
  action.sa_handler = &OnSignalArrived;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  m_bInstalled = true;
}

SignalCloser::~SignalCloser() {
  if (!m_bInstalled) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  m_pNotifier.reset();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void SignalCloser::OnSignal() {
  char bytes[16];
  ssize_t n = 0;
  int last = 0;
  while ((n = read(g_pipe[0], bytes, sizeof(bytes))) > 0) last = bytes[n - 1];
  QLOG("app", "signal %d: closing the main window", last);
  if (m_bClosing) return;
  m_bClosing = true;
  CloseWhenDialogsAreGone(kCloseRounds);
}

// A modal dialog or a menu runs its own event loop inside one of the frame's
// handlers; closing the frame under it would let that handler go on (open
// the chosen movie, say) in a frame already torn down.
void SignalCloser::CloseWhenDialogsAreGone(int nRoundsLeft) {
  bool bWaiting = false;
  if (QWidget* pPopup = QApplication::activePopupWidget()) {
    pPopup->close();
    bWaiting = true;
  }
  if (QWidget* pModal = QApplication::activeModalWidget()) {
    if (auto* pDialog = qobject_cast<QDialog*>(pModal))
      pDialog->reject();
    else
      pModal->close();
    bWaiting = true;
  }
  if (!bWaiting && QThread::currentThread()->loopLevel() > m_nLoopLevel) bWaiting = true;
  if (bWaiting && nRoundsLeft > 0) {
    QTimer::singleShot(kCloseRoundMs, this, [this, nRoundsLeft] { CloseWhenDialogsAreGone(nRoundsLeft - 1); });
    return;
  }
  if (bWaiting) QLOG("app", "a dialog did not go away; closing the main window under it");
  if (m_pWindow) m_pWindow->close();
}
