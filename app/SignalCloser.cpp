#include "app/SignalCloser.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "platform/Log.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Only async-signal-safe calls here.
void OnSignalArrived(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalCloser::SignalCloser(QWidget* pWindow) : m_pWindow(pWindow) {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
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
  if (m_pWindow) m_pWindow->close();
}
