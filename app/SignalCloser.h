// Ends the player the way its close button does when SIGINT, SIGTERM or
// SIGHUP arrives, so the frame's destroy-time work runs (the system volume
// and mute are put back, a temporary movie is deleted). The signal handler
// only writes a byte to a pipe; a socket notifier on the user-interface
// thread reads it, dismisses whatever dialog or menu is up (as Cancel) and
// closes the window once their event loops have returned, so no handler
// carries on into a closed frame. After the first signal the three signals
// take their default action again: a second one ends the process at once.
// One at a time per process.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class QSocketNotifier;

class SignalCloser : public QObject {
 public:
  // Built just before the event loop that it serves is entered: the window
  // is closed only from that loop, not from one a dialog runs inside it.
  explicit SignalCloser(QWidget* pWindow);
  // Puts the previous handlers back.
  ~SignalCloser() override;
  // False when the pipe or the handlers could not be set up (the signals
  // then keep their default action).
  bool IsInstalled() const { return m_bInstalled; }

 private:
  void OnSignal();
  void CloseWhenDialogsAreGone(int nRoundsLeft);

  QPointer<QWidget> m_pWindow;
  std::unique_ptr<QSocketNotifier> m_pNotifier;
  bool m_bInstalled = false;
  bool m_bClosing = false;
  int m_nLoopLevel = 1;
};
