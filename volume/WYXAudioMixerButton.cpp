/*
 * A check box tied to one value of a mixer switch or list control. Init finds the control through
 * the base class and reads it; each click flips that value and writes it back; a change message
 * for the same handle and control id reads it again. m_pChannelValues points into the base's value
 * buffer, so it is usable only while the mixer stays open.
 */
#include "volume/WYXAudioMixerButton.h"

WYXAudioMixerButton::WYXAudioMixerButton(const QString& text, QWidget* pParent) : QCheckBox(text, pParent) {
  connect(this, &QCheckBox::clicked, this, [this] { OnClicked(); });
}

WYXAudioMixerButton::~WYXAudioMixerButton() {
  ReleaseSavedValues();
  // Before m_notify goes: the mixer may be reporting a change right now.
  Close();
}

bool WYXAudioMixerButton::Init(DWORD destType, DWORD srcType, DWORD controlType, int item, UINT mixerId) {
  setEnabled(false);
  // A switch has one value to show, so its item is always 0. A list takes the caller's item, which
  // is checked against the item count once the control is known.
  switch (controlType & MIXERCONTROL_CT_CLASS_MASK) {
    case MIXERCONTROL_CT_CLASS_SWITCH: m_nItem = 0; break;
    case MIXERCONTROL_CT_CLASS_LIST: m_nItem = item; break;
    default: return false;
  }
  if (!Open(destType, srcType, controlType, &m_notify, mixerId, MIXER_ANY_LINE)) return false;
  if ((m_control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) &&
      (item < 0 || static_cast<DWORD>(item) >= m_control.cMultipleItems)) {
    Close();
    return false;
  }
  if (static_cast<std::size_t>(m_nItem) >= ValueCount()) {
    // An item asked of a list control of one value.
    Close();
    return false;
  }
  m_pChannelValues = m_pValues.get();
  if (!GetDetails()) return false;
  m_nSavedValue = static_cast<int>(m_pChannelValues[m_nItem]);
  setEnabled(true);
  setChecked(m_pChannelValues[m_nItem] != 0);
  return true;
}

bool WYXAudioMixerButton::PrepareDetails() {
  m_control.fdwControl |= MIXERCONTROL_CONTROLF_UNIFORM;
  return WYXAudioMixerBase::PrepareDetails();
}

void WYXAudioMixerButton::OnClicked() {
  // Null before a successful Init, so a click then writes nothing.
  if (!m_hMixer || !m_pChannelValues) return;
  DWORD& v = m_pChannelValues[m_nItem];
  v = v == 0 ? 1 : 0;
  setChecked(v != 0);
  SetDetails();
}

bool WYXAudioMixerButton::event(QEvent* pEvent) {
  if (pEvent->type() == MixerChangeEvent::kType) {
    const auto* pChange = static_cast<MixerChangeEvent*>(pEvent);
    if (m_hMixer && pChange->wParam() == m_hMixer && pChange->lParam() == m_control.dwControlID) {
      // A mixer that no longer answers leaves the check box greyed until it does.
      const bool bRead = m_pChannelValues && GetDetails();
      setEnabled(bRead);
      if (bRead) setChecked(m_pChannelValues[m_nItem] != 0);
    }
    // Every mixer change message is consumed here, including one meant for another control, so
    // none of them reaches QCheckBox.
    return true;
  }
  return QCheckBox::event(pEvent);
}
