/*
 * Ties a slider to a mixer fader. Init finds the control, sets the slider's range from the
 * control's step count, reads the channel values and keeps a copy of them. UpdateFromMixer turns
 * the left and right values into a thumb position for the chosen mode. ApplyToMixer turns the
 * thumb back into channel values and writes them all with SetDetails. m_bSettingPos marks thumb
 * moves made by code, so OnScroll writes only the user's moves.
 */
#include "volume/WYXAudioMixerSlider.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kModeCount = 4;

}  // namespace

WYXAudioMixerSlider::WYXAudioMixerSlider(Qt::Orientation orientation, QWidget* pParent)
    : QSlider(orientation, pParent) {
  if (orientation == Qt::Vertical) {
    // A trackbar's way round: position 0 at the top, and the arrow keys move
    // the thumb the way they point.
    setInvertedAppearance(true);
    setInvertedControls(true);
  }
  connect(this, &QSlider::valueChanged, this, [this] { OnScroll(); });
}

WYXAudioMixerSlider::~WYXAudioMixerSlider() {
  ReleaseSavedValues();
  // Before m_notify goes: the mixer may be reporting a change right now.
  Close();
}

bool WYXAudioMixerSlider::Init(DWORD destType, DWORD srcType, DWORD controlType, int mode, UINT mixerId, DWORD lineId) {
  setEnabled(false);
  // A balance slider starts centred, even when binding fails below.
  if (mode == 3) SetSliderPos((maximum() - minimum()) / 2);
  if ((controlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_FADER || mode < 0 || mode >= kModeCount)
    return false;
  m_nMode = mode;
  if (!Open(destType, srcType, controlType, &m_notify, mixerId, lineId)) return false;

  const DWORD span = m_control.Bounds.dwMaximum - m_control.Bounds.dwMinimum + 1;
  // A full 32-bit range wraps the span to 0, which is counted here as one value.
  m_nValueCount = span == 0 ? 1 : static_cast<int>(std::min<DWORD>(span, 0x7FFFFFFF));
  const DWORD steps = m_control.Metrics.cSteps;
  m_nSliderMax = static_cast<int>(std::min<DWORD>(steps, 0x7FFFFFFF));
  // The divisor turns slider units into mixer units. For 0 to 65535 with 64 steps it is 65536 / 64
  // = 1024, so slider position 16 stands for 16384.
  m_nDivisor = steps == 0 ? 1 : std::max(1, static_cast<int>(static_cast<DWORD>(m_nValueCount) / steps));
  // setRange can move the value and emit valueChanged, and that move must not be written to the
  // mixer.
  m_bSettingPos = true;
  setRange(0, m_nSliderMax);
  m_bSettingPos = false;

  // Modes 0, 1 and 3 need two channels to tell apart.
  if (ValueChannels() < 2 && mode != 2) {
    if (mode == 3) SetSliderPos(m_nSliderMax / 2);
    Close();
    return false;
  }
  m_pChannelValues = m_pValues.get();
  if (!m_pChannelValues) {
    Close();
    return false;
  }
  if (!GetDetails()) return false;
  m_pSavedValues.reset(new (std::nothrow) DWORD[ValueCount()]);
  if (!m_pSavedValues) {
    Close();
    return false;
  }
  std::memcpy(m_pSavedValues.get(), m_pChannelValues, ValueCount() * sizeof(DWORD));
  setEnabled(true);
  UpdateFromMixer();
  return true;
}

int WYXAudioMixerSlider::GetMixerPos() const {
  const int p = value();
  // A vertical slider is counted from its inverted end. On a 0 to 64 range, the top position reads
  // 64 * m_nDivisor.
  return orientation() == Qt::Vertical ? (m_nSliderMax - p) * m_nDivisor : p * m_nDivisor;
}

void WYXAudioMixerSlider::SetSliderPos(int sliderUnits) {
  m_bSettingPos = true;
  setValue(orientation() == Qt::Vertical ? m_nSliderMax - sliderUnits : sliderUnits);
  m_bSettingPos = false;
}

void WYXAudioMixerSlider::UpdateFromMixer() {
  if (!m_pChannelValues) return;
  const DWORD l = m_pChannelValues[0];
  const DWORD r = ValueChannels() >= 2 ? m_pChannelValues[1] : l;
  DWORD x = l;
  if (ValueChannels() >= 2) {
    x = std::max(l, r);
    // Balance is right minus left over the louder channel: left 30000 and right 60000 give 0.5.
    // When both are 0, the last balance is kept.
    if (x > 0) m_fBalance = (static_cast<float>(r) - static_cast<float>(l)) / static_cast<float>(x);
  }
  const auto divisor = static_cast<DWORD>(m_nDivisor);
  switch (m_nMode) {
    case 0: SetSliderPos(static_cast<int>(l / divisor)); break;
    case 1: SetSliderPos(static_cast<int>(r / divisor)); break;
    case 2: SetSliderPos(static_cast<int>(x / divisor)); break;
    case 3:
      // Balance from -1 to 1 spans the whole slider, so 0.5 on a range of 64 gives position 48.
      if (x > 0) SetSliderPos(static_cast<int>((m_fBalance + 1.0f) * static_cast<float>(m_nSliderMax) * 0.5f));
      break;
    default: break;
  }
}

void WYXAudioMixerSlider::ApplyToMixer(int mixerUnits) {
  if (!m_pChannelValues || m_nChannels == 0) return;
  const float v = static_cast<float>(mixerUnits == -1 ? GetMixerPos() : mixerUnits);
  const bool bTwo = ValueChannels() >= 2;
  DWORD& l = m_pChannelValues[0];
  DWORD dummy = 0;
  // With one channel, writes meant for the right channel go to this local and are dropped.
  DWORD& r = bTwo ? m_pChannelValues[1] : dummy;
  const float x = static_cast<float>(bTwo ? std::max(l, r) : l);
  if (m_nMode == 2) {
    // Channels beyond the first two (an output of 5.1) keep their share of
    // the louder of those two, so the whole output moves with the slider.
    const double top = m_control.Bounds.dwMaximum;
    for (int c = 2; c < ValueChannels(); ++c) {
      // Each extra channel is scaled by the slider value over the louder front channel and capped
      // at the control's maximum. When both front channels are 0, each extra channel takes the
      // slider's value.
      const double share = x > 0 ? static_cast<double>(m_pChannelValues[c]) * v / x : v;
      m_pChannelValues[c] = static_cast<DWORD>(std::min(share, top));
    }
  }
  switch (m_nMode) {
    case 0: l = static_cast<DWORD>(v); break;
    case 1: r = static_cast<DWORD>(v); break;
    case 2:
      if (!bTwo) {
        l = static_cast<DWORD>(v);
      } else if (m_fBalance > 0) {
        // The louder channel takes the slider's value, the other keeps its share.
        r = static_cast<DWORD>(v);
        // Balance 0.5 with a slider value of 40000 gives right 40000 and left 20000.
        l = static_cast<DWORD>((1.0f - m_fBalance) * v);
      } else {
        l = static_cast<DWORD>(v);
        r = static_cast<DWORD>((m_fBalance + 1.0f) * v);
      }
      break;
    case 3: {
      const int half = m_nValueCount / 2;
      const auto count = static_cast<float>(m_nValueCount);
      // The louder level x stays on the thumb's side, and the other channel falls linearly to 0 at
      // that end of the slider. With 65536 values and v at 49152, right keeps x and left gets half
      // of x.
      if (v > static_cast<float>(half)) {
        r = static_cast<DWORD>(x);
        l = static_cast<DWORD>(2.0f * x * (1.0f - v / count));
      } else {
        r = static_cast<DWORD>(2.0f * x * v / count);
        l = static_cast<DWORD>(x);
      }
      break;
    }
    default: break;
  }
  SetDetails();
}

void WYXAudioMixerSlider::ReleaseSavedValues() { m_pSavedValues.reset(); }

void WYXAudioMixerSlider::OnScroll() {
  // Moves made here to show the mixer's value are not the user's.
  if (m_bSettingPos) return;
  if (m_pChannelValues) ApplyToMixer(-1);
}

bool WYXAudioMixerSlider::event(QEvent* pEvent) {
  if (pEvent->type() == MixerChangeEvent::kType) {
    const auto* pChange = static_cast<MixerChangeEvent*>(pEvent);
    if (pChange->wParam() == m_hMixer && m_hMixer && pChange->lParam() == m_control.dwControlID) {
      if (QWidget* pParent = parentWidget())
        QCoreApplication::postEvent(pParent, new MixerChangeEvent(pChange->wParam(), pChange->lParam()));
      // When the line's channel count has changed, the buffer is a new one and the old pointer
      // must not be used.
      if (FollowLineChannels()) {
        m_pChannelValues = m_pValues.get();
        // Modes 0, 1 and 3 need two channels to tell apart.
        if (ValueChannels() < 2 && m_nMode != 2) m_pChannelValues = nullptr;
      }
      // A mixer that no longer answers leaves the slider greyed until it does.
      const bool bRead = m_pChannelValues && GetDetails();
      setEnabled(bRead);
      if (bRead) UpdateFromMixer();
    }
    return true;
  }
  return QSlider::event(pEvent);
}
