/*
 * Keeps one mixer handle and, for each slot, the id, range and opening value of a volume control
 * and a mute control. These sit on the source line whose type the slot's table entry names. Open
 * sizes the per-slot arrays and FindLineControl fills one slot and takes a snapshot of its value.
 * GetValue, SetValue, GetRange and Step then work through the stored ids, and Close writes the
 * snapshots back before it releases the handle. ReadValue and WriteValue always address a control
 * as one channel and record the outcome in m_lastResult.
 */
#include "volume/WYXAudioMixerLines.h"

#include <algorithm>

namespace {

constexpr DWORD kSlotTypes[] = {
    MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,  // never a source line's type: slot 0 finds nothing
    MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,     MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER,
    MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERLINE_COMPONENTTYPE_SRC_LINE,
    MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,  MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER,
    MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY,   MIXERLINE_COMPONENTTYPE_SRC_ANALOG,
    MIXERLINE_COMPONENTTYPE_SRC_DIGITAL,     MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE,
    MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED,
};
// The table has twelve entries, the same as kMinSlots, so once Open has sized the arrays every
// table slot has room in them.
constexpr UINT kSlotTableSize = sizeof(kSlotTypes) / sizeof(kSlotTypes[0]);

HMIXEROBJ Obj(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }

}  // namespace

DWORD WYXAudioMixerLines::SlotComponentType(UINT slot) { return slot < kSlotTableSize ? kSlotTypes[slot] : 0; }

bool WYXAudioMixerLines::Open(MixerCallbackWindow* pNotify, UINT mixerId) {
  if (m_hMixer) {
    UINT openId = 0;
    m_lastResult = mixerGetID(Obj(m_hMixer), &openId, MIXER_OBJECTF_HMIXER);
    // If the same device is already open, its handle and everything found and saved on it are
    // kept. Another device is closed first, which writes its saved values back.
    if (m_lastResult == MMSYSERR_NOERROR && openId == mixerId) return true;
    Close();
  }
  m_caps = MIXERCAPS();
  // An id beyond the installed devices fails with no handle and with m_caps cleared.
  if (mixerId >= mixerGetNumDevs()) return false;
  // With a notify window the mixer sends its change messages to it; with null, no callback is set.
  m_lastResult = mixerOpen(&m_hMixer, mixerId, reinterpret_cast<DWORD_PTR>(pNotify), 0, pNotify ? CALLBACK_WINDOW : 0);
  if (m_lastResult != MMSYSERR_NOERROR) {
    m_hMixer = nullptr;
    return false;
  }
  m_lastResult = mixerGetDevCaps(reinterpret_cast<UINT_PTR>(m_hMixer), &m_caps, sizeof(m_caps));
  if (m_lastResult != MMSYSERR_NOERROR) return false;  // still open: the caller closes it

  MIXERLINE line;
  line.dwDestination = 0;
  m_lastResult = mixerGetLineInfo(Obj(m_hMixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
  if (m_lastResult == MMSYSERR_NOERROR) {
    // The arrays get at least kMinSlots entries even when destination 0 has fewer source lines. If
    // its line info fails they stay empty and m_nSlots stays 0, so every slot call returns false.
    m_nSlots = std::max<UINT>(line.cConnections, kMinSlots);
    m_pMuteId.assign(m_nSlots, kNoControl);
    m_pVolumeId.assign(m_nSlots, kNoControl);
    m_pSavedMute.assign(m_nSlots, 0);
    m_pSavedVolume.assign(m_nSlots, 0);
    m_pVolumeMin.assign(m_nSlots, 0);
    m_pVolumeMax.assign(m_nSlots, 0);
    // Saved records start out as kNoControl, so RestoreOnClose falls back to the plain value for
    // any slot that SaveForClose never filled.
    MIXERSAVEDVALUE none;
    none.dwControlID = kNoControl;
    m_savedMuteValue.assign(m_nSlots, none);
    m_savedVolumeValue.assign(m_nSlots, none);
  }
  return true;
}

bool WYXAudioMixerLines::Close() {
  if (!m_hMixer) return true;
  // Only slots with a found control are written back.
  if (m_bRestoreOnClose) {
    for (UINT slot = 0; slot < m_nSlots; ++slot) {
      if (m_pMuteId[slot] != kNoControl)
        RestoreOnClose(m_savedMuteValue[slot], m_pSavedMute[slot], m_pMuteId[slot], 0, 1, true);
      if (m_pVolumeId[slot] != kNoControl)
        RestoreOnClose(m_savedVolumeValue[slot], m_pSavedVolume[slot], m_pVolumeId[slot], m_pVolumeMin[slot],
                       m_pVolumeMax[slot], false);
    }
  }
  m_lastResult = mixerClose(m_hMixer);
  // If the mixer refuses to close, the handle and every slot stay as they were, so a later Close
  // can try again.
  if (m_lastResult != MMSYSERR_NOERROR) return false;
  m_hMixer = nullptr;
  m_nSlots = 0;
  m_lastResult = MMSYSERR_NOERROR;
  for (auto* pArray : {&m_pMuteId, &m_pVolumeId, &m_pSavedVolume, &m_pVolumeMin, &m_pVolumeMax}) pArray->clear();
  m_pSavedMute.clear();
  m_savedMuteValue.clear();
  m_savedVolumeValue.clear();
  m_nStepCount = kDefaultStepCount;
  return true;
}

// One value read as one uniform value: the loudest channel of a control of several.
bool WYXAudioMixerLines::ReadValue(DWORD controlId, bool bBoolean, DWORD* pValue) {
  if (!m_hMixer || controlId == kNoControl) return false;
  DWORD value = 0;
  MIXERCONTROLDETAILS d;
  d.dwControlID = controlId;
  d.cChannels = 1;
  d.cMultipleItems = 0;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = &value;
  m_lastResult = mixerGetControlDetails(Obj(m_hMixer), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
  if (m_lastResult != MMSYSERR_NOERROR) return false;
  *pValue = bBoolean ? (value != 0) : value;
  return true;
}

bool WYXAudioMixerLines::WriteValue(DWORD value, DWORD controlId, DWORD min, DWORD max, bool bBoolean) {
  if (!m_hMixer || controlId == kNoControl) return false;
  const auto v = static_cast<LONG>(value);
  // The bounds are compared as signed numbers. With max 65535, a request for 70000 is written as
  // 65535.
  if (v > static_cast<LONG>(max))
    value = max;
  else if (v < static_cast<LONG>(min))
    value = min;
  if (bBoolean) value = value != 0;
  MIXERCONTROLDETAILS d;
  d.dwControlID = controlId;
  d.cChannels = 1;
  d.cMultipleItems = 0;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = &value;
  m_lastResult = mixerSetControlDetails(Obj(m_hMixer), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  return m_lastResult == MMSYSERR_NOERROR;
}

void WYXAudioMixerLines::SaveForClose(DWORD controlId, MIXERSAVEDVALUE& saved) {
  // A failed save marks the record as unusable, so Close writes the plain value instead.
  if (mixerSaveControlValue(Obj(m_hMixer), controlId, &saved, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR)
    saved.dwControlID = kNoControl;
}

void WYXAudioMixerLines::RestoreOnClose(const MIXERSAVEDVALUE& saved, DWORD value, DWORD controlId, DWORD min,
                                        DWORD max, bool bBoolean) {
  // The saved record is used only when it belongs to the control being restored. Otherwise the
  // plain value goes through WriteValue's clamp.
  if (saved.dwControlID == controlId) {
    m_lastResult = mixerRestoreControlValue(Obj(m_hMixer), &saved, MIXER_OBJECTF_HMIXER);
    return;
  }
  WriteValue(value, controlId, min, max, bBoolean);
}

bool WYXAudioMixerLines::FindLineControl(UINT slot, int controlKind, int destKind, DWORD lineId) {
  if (!m_hMixer) return false;
  DWORD controlType = 0;
  if (controlKind == MIXER_CONTROL_MUTE)
    controlType = MIXERCONTROL_CONTROLTYPE_MUTE;
  else if (controlKind == MIXER_CONTROL_VOLUME)
    controlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  else
    return false;
  if (slot >= kSlotTableSize) return false;
  DWORD destType = 0;
  if (destKind == MIXER_DEST_SPEAKERS)
    destType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  else if (destKind == MIXER_DEST_WAVEIN)
    destType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  else
    return false;

  MIXERLINE dest;
  dest.dwComponentType = destType;
  m_lastResult = mixerGetLineInfo(Obj(m_hMixer), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
  if (m_lastResult != MMSYSERR_NOERROR || dest.cConnections == 0) return false;

  for (DWORD i = 0; i < dest.cConnections; ++i) {
    MIXERLINE src;
    src.dwDestination = dest.dwDestination;
    src.dwSource = i;
    m_lastResult = mixerGetLineInfo(Obj(m_hMixer), &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE);
    if (m_lastResult != MMSYSERR_NOERROR) continue;
    // The first source line with the slot's type is taken, and it must also have lineId unless
    // lineId is kNoControl. Slot 0's speaker type never matches.
    if (src.dwComponentType != kSlotTypes[slot]) continue;
    if (lineId != kNoControl && lineId != src.dwLineID) continue;

    MIXERCONTROL control;
    MIXERLINECONTROLS lc;
    lc.dwLineID = src.dwLineID;
    lc.dwControlType = controlType;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof(MIXERCONTROL);
    lc.pamxctrl = &control;
    m_lastResult = mixerGetLineControls(Obj(m_hMixer), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
    // The search ends at the first matching line. If that line has no control of the wanted type,
    // the result is false and later lines are not tried.
    if (m_lastResult != MMSYSERR_NOERROR) return false;
    // A slot beyond the arrays still reports the control as found, but nothing is recorded for it.
    if (slot >= m_nSlots) return true;
    if (controlKind == MIXER_CONTROL_VOLUME) {
      m_pVolumeId[slot] = control.dwControlID;
      DWORD value = 0;
      // The plain saved volume is what Close writes if the full save below fails.
      ReadValue(control.dwControlID, false, &value);  // a failed read keeps 0
      m_pSavedVolume[slot] = value;
      SaveForClose(control.dwControlID, m_savedVolumeValue[slot]);
      m_pVolumeMin[slot] = control.Bounds.dwMinimum;
      m_pVolumeMax[slot] = control.Bounds.dwMaximum;
    } else {
      m_pMuteId[slot] = control.dwControlID;
      DWORD value = 0;
      // A mute whose read fails keeps its id but no saved value, so Close writes 0 to it.
      if (ReadValue(control.dwControlID, true, &value)) {
        m_pSavedMute[slot] = static_cast<BYTE>(value);
        SaveForClose(control.dwControlID, m_savedMuteValue[slot]);
      }
    }
    return true;
  }
  return false;
}

bool WYXAudioMixerLines::GetValue(DWORD* pValue, UINT slot, int controlKind) {
  if (!m_hMixer || slot >= m_nSlots || !pValue) return false;
  if (controlKind == MIXER_CONTROL_MUTE) return ReadValue(m_pMuteId[slot], true, pValue);
  if (controlKind == MIXER_CONTROL_VOLUME) return ReadValue(m_pVolumeId[slot], false, pValue);
  return false;
}

bool WYXAudioMixerLines::SetValue(DWORD value, UINT slot, int controlKind) {
  if (!m_hMixer || slot >= m_nSlots) return false;
  if (controlKind == MIXER_CONTROL_MUTE) return WriteValue(value, m_pMuteId[slot], 0, 1, true);
  if (controlKind == MIXER_CONTROL_VOLUME)
    return WriteValue(value, m_pVolumeId[slot], m_pVolumeMin[slot], m_pVolumeMax[slot], false);
  return false;
}

bool WYXAudioMixerLines::GetRange(DWORD* pMin, DWORD* pMax, UINT slot, int controlKind) {
  if (!m_hMixer || slot >= m_nSlots || !pMin || !pMax) return false;
  if (controlKind == MIXER_CONTROL_MUTE) {
    if (m_pMuteId[slot] == kNoControl) return false;
    *pMin = 0;
    *pMax = 1;
    return true;
  }
  if (controlKind != MIXER_CONTROL_VOLUME || m_pVolumeId[slot] == kNoControl) return false;
  // Returns the range stored at the first slot that holds the same control id. That is either this
  // slot or an earlier slot sharing the control.
  for (UINT s = 0; s < m_nSlots; ++s)
    if (m_pVolumeId[s] == m_pVolumeId[slot]) {
      *pMin = m_pVolumeMin[s];
      *pMax = m_pVolumeMax[s];
      return true;
    }
  return false;
}

bool WYXAudioMixerLines::Step(bool bUp, UINT slot, int controlKind) {
  if (!m_hMixer || slot >= m_nSlots || controlKind != MIXER_CONTROL_VOLUME) return false;
  if (m_pVolumeId[slot] == kNoControl) return false;
  DWORD value = 0;
  if (!ReadValue(m_pVolumeId[slot], false, &value)) return false;
  const DWORD min = m_pVolumeMin[slot], max = m_pVolumeMax[slot];
  // The added one keeps the step above zero on narrow ranges. A range of 0 to 65535 in 15 steps
  // gives 4369 + 1 = 4370, and 0 to 10 gives 1.
  const DWORD step = (max - min) / m_nStepCount + 1;
  if (bUp) {
    // At the end of the range nothing is written and the result is false, so the caller can tell
    // that no step was taken.
    if (value >= max) return false;
    return WriteValue(value + step, m_pVolumeId[slot], min, max, false);
  }
  if (value <= min) return false;
  // Below zero wraps to a large unsigned number, which reads negative in the
  // signed clamp and so becomes min.
  return WriteValue(value - step, m_pVolumeId[slot], min, max, false);
}

bool WYXAudioMixerLines::SetStepCount(UINT count) {
  // No steps would divide the range by zero.
  if (count == 0 || count >= 256) return false;
  m_nStepCount = count;
  return true;
}
