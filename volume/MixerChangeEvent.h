// A mixer's window message as a Qt event: the mixer posts it from any thread
// (QtMixerWindow), the receiving widget handles it on the user-interface
// thread.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/mixer/Mixer.h"

class MixerChangeEvent : public QEvent {
 public:
  // Message numbers below QEvent::User are Qt's own, so the mixer's are moved past them.
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + MM_MIXM_CONTROL_CHANGE);

  MixerChangeEvent(HMIXER hMixer, DWORD controlId) : QEvent(kType), m_hMixer(hMixer), m_controlId(controlId) {}

  HMIXER wParam() const { return m_hMixer; }
  DWORD lParam() const { return m_controlId; }

 private:
  HMIXER m_hMixer;
  DWORD m_controlId;
};

// Stands for a widget as the window given to mixerOpen. The widget must
// close its mixer handles before it is destroyed; events still queued then
// go with it.
class QtMixerWindow : public MixerCallbackWindow {
 public:
  explicit QtMixerWindow(QObject* pReceiver) : m_pReceiver(pReceiver) {}
  void PostMixerMessage(UINT uMsg, HMIXER hMixer, DWORD dwControlId) override {
    if (uMsg == MM_MIXM_CONTROL_CHANGE)
      QCoreApplication::postEvent(m_pReceiver, new MixerChangeEvent(hMixer, dwControlId));
  }

 private:
  QObject* m_pReceiver;
};
