// Ends the player the way its close button does when SIGINT, SIGTERM or
// SIGHUP arrives, so the frame's destroy-time work runs (the system volume
// and mute are put back, a temporary movie is deleted). The signal handler
// only writes a byte to a pipe; a socket notifier on the user-interface
// thread reads it and closes the window. One at a time per process.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class QSocketNotifier;

class SignalCloser : public QObject {
 public:
  explicit SignalCloser(QWidget* pWindow);
  // Puts the previous handlers back.
  ~SignalCloser() override;
  // False when the pipe or the handlers could not be set up (the signals
  // then keep their default action).
  bool IsInstalled() const { return m_bInstalled; }

 private:
  void OnSignal();

  QPointer<QWidget> m_pWindow;
  std::unique_ptr<QSocketNotifier> m_pNotifier;
  bool m_bInstalled = false;
};
