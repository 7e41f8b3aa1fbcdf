// A slider bound to a fader control of the mixer (a volume): shows the
// control's value, writes every move of the thumb to the mixer at once and
// follows changes made anywhere else. A vertical slider has its minimum at
// the top, as a trackbar does, and is turned over here so loud is up.
#pragma once

#include <QSlider>
#include <memory>

#include "volume/MixerChangeEvent.h"
#include "volume/WYXAudioMixerBase.h"

class WYXAudioMixerSlider : public QSlider, public WYXAudioMixerBase {
  Q_OBJECT

 public:
  explicit WYXAudioMixerSlider(Qt::Orientation orientation, QWidget* pParent = nullptr);
  ~WYXAudioMixerSlider() override;

  // mode: 0 left channel, 1 right channel, 2 volume of both keeping their
  // balance, 3 balance.
  bool Init(DWORD destType, DWORD srcType, DWORD controlType, int mode, UINT mixerId, DWORD lineId);
  // The thumb position in mixer units.
  int GetMixerPos() const;
  void SetSliderPos(int sliderUnits);
  void UpdateFromMixer();
  // mixerUnits -1: the thumb's position.
  void ApplyToMixer(int mixerUnits = -1);

  void ReleaseSavedValues() override;

  DWORD* m_pChannelValues = nullptr;
  std::unique_ptr<DWORD[]> m_pSavedValues;
  int m_nValueCount = 1;
  int m_nDivisor = 1;
  int m_nSliderMax = 1;
  int m_nMode = 0;
  float m_fBalance = 0.0f;

 protected:
  bool event(QEvent* pEvent) override;

 private:
  void OnScroll();
  // Channels the value buffer holds: one for a uniform control.
  int ValueChannels() const { return static_cast<int>(m_details.cChannels); }

  QtMixerWindow m_notify{this};
  bool m_bSettingPos = false;
};
