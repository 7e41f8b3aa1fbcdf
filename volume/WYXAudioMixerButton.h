// A check box bound to a switch control of the mixer (a mute), or to one item
// of a list control: shows the value, writes every click at once and follows
// changes made anywhere else.
#pragma once

#include <QCheckBox>

#include "volume/MixerChangeEvent.h"
#include "volume/WYXAudioMixerBase.h"

class WYXAudioMixerButton : public QCheckBox, public WYXAudioMixerBase {
  Q_OBJECT

 public:
  explicit WYXAudioMixerButton(const QString& text, QWidget* pParent = nullptr);
  ~WYXAudioMixerButton() override;

  bool Init(DWORD destType, DWORD srcType, DWORD controlType, int item, UINT mixerId);
  // A check box deals in one value per item: the control is taken as uniform.
  bool PrepareDetails() override;
  void ReleaseSavedValues() override {}

  DWORD* m_pChannelValues = nullptr;
  int m_nSavedValue = -1;
  int m_nItem = 0;

 protected:
  bool event(QEvent* pEvent) override;

 private:
  void OnClicked();

  QtMixerWindow m_notify{this};
};
