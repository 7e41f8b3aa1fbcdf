/*
 * Wraps one control of a mixer device through the platform's mixer API. Open finds the destination
 * line of a given type, optionally a source line under it, and fetches one control of the asked
 * type into m_control. PrepareDetails then sizes m_details and a DWORD value buffer for that
 * control. GetDetails and SetDetails read and write that buffer, m_lastResult keeps the last API
 * result, and Close, called by the destructor, releases the handle and buffer.
 */
#include "volume/WYXAudioMixerBase.h"

#include <new>

namespace {

// The mixer calls take an HMIXEROBJ along with MIXER_OBJECTF_HMIXER.
HMIXEROBJ Obj(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }

}  // namespace

WYXAudioMixerBase::~WYXAudioMixerBase() { Close(); }

bool WYXAudioMixerBase::Open(DWORD destType, DWORD srcType, DWORD controlType, MixerCallbackWindow* pNotify,
                             UINT mixerId, DWORD lineId) {
  // mixerId must be below the device count.
  if (mixerId >= mixerGetNumDevs()) return false;
  // Reopening closes the previous handle first.
  if (m_hMixer) {
    mixerClose(m_hMixer);
    m_hMixer = nullptr;
  }
  HMIXER h = nullptr;
  // The notify object's pointer is passed as the callback window, so the mixer's control-change
  // messages reach it.
  m_lastResult = mixerOpen(&h, mixerId, reinterpret_cast<DWORD_PTR>(pNotify), 0, CALLBACK_WINDOW);
  if (m_lastResult != MMSYSERR_NOERROR) return false;
  m_hMixer = h;

  MIXERLINE dest;
  if (FindDestination(&dest, destType) < 0) {
    Close();
    return false;
  }
  m_strDestinationName = dest.szName;

  MIXERLINE used = dest;
  if (srcType != MIXER_SOURCE_NONE) {
    MIXERLINE source = dest;
    if (FindSource(&source, srcType, lineId) >= 0) {
      used = source;
    } else if (dest.cControls == 0) {
      Close();
      return false;
    }
    // Not found: the destination's own control stands in.
  }
  // The channel count and line id are kept for FollowLineChannels.
  m_nChannels = static_cast<int>(used.cChannels);
  m_dwLineID = used.dwLineID;
  m_strLineName = used.szName;
  m_strShortName = used.szShortName;
  if (used.cControls == 0) {
    Close();
    return false;
  }

  MIXERLINECONTROLS lc;
  lc.dwLineID = used.dwLineID;
  lc.dwControlType = controlType;
  // ONEBYTYPE fetches the line's first control of controlType into m_control.
  lc.cControls = 1;
  lc.cbmxctrl = sizeof(MIXERCONTROL);
  lc.pamxctrl = &m_control;
  m_lastResult = mixerGetLineControls(Obj(m_hMixer), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  if (m_lastResult != MMSYSERR_NOERROR) {
    Close();
    return false;
  }
  return PrepareDetails();
}

bool WYXAudioMixerBase::PrepareDetails() {
  m_details = MIXERCONTROLDETAILS();
  m_details.dwControlID = m_control.dwControlID;
  // For a uniform control one value covers every channel, so only one channel is requested.
  m_details.cChannels = (m_control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : static_cast<DWORD>(m_nChannels);
  m_details.cMultipleItems = m_control.cMultipleItems;
  // Only these unit kinds are accepted, each value being one DWORD; any other kind closes the
  // mixer and fails.
  switch (m_control.dwControlType & MIXERCONTROL_CT_UNITS_MASK) {
    case MIXERCONTROL_CT_UNITS_BOOLEAN:
    case MIXERCONTROL_CT_UNITS_SIGNED:
    case MIXERCONTROL_CT_UNITS_UNSIGNED:
    case MIXERCONTROL_CT_UNITS_DECIBELS:
    case MIXERCONTROL_CT_UNITS_PERCENT: break;
    default: Close(); return false;
  }
  m_details.cbDetails = sizeof(DWORD);
  const std::size_t items = (m_control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? m_control.cMultipleItems : 1;
  m_pValues.reset();
  m_nValueSlots = 0;
  // The value count is channels times items: a non-uniform stereo control needs 2 DWORDs, and a
  // uniform control with 4 items needs 4.
  const std::size_t count = static_cast<std::size_t>(m_details.cChannels) * items;
  // The buffer always has at least one slot and starts zeroed; an allocation failure closes the
  // mixer.
  m_pValues.reset(new (std::nothrow) DWORD[count > 0 ? count : 1]());
  if (!m_pValues) {
    Close();
    return false;
  }
  m_nValueSlots = count;
  m_details.paDetails = m_pValues.get();
  return true;
}

bool WYXAudioMixerBase::FollowLineChannels() {
  if (!m_hMixer) return false;
  MIXERLINE line;
  line.dwLineID = m_dwLineID;
  // This returns false when the line cannot be read or its channel count is unchanged; only a
  // change re-sizes the buffer.
  if (mixerGetLineInfo(Obj(m_hMixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) != MMSYSERR_NOERROR ||
      static_cast<int>(line.cChannels) == m_nChannels)
    return false;
  m_nChannels = static_cast<int>(line.cChannels);
  PrepareDetails();
  return true;
}

bool WYXAudioMixerBase::Close() {
  if (m_hMixer) {
    m_lastResult = mixerClose(m_hMixer);
    // When mixerClose fails, the handle and buffer are kept and false is returned.
    if (m_lastResult != MMSYSERR_NOERROR) return false;
  }
  m_pValues.reset();
  m_nValueSlots = 0;
  m_details.paDetails = nullptr;
  m_hMixer = nullptr;
  return true;
}

bool WYXAudioMixerBase::GetDetails() {
  if (!m_hMixer || !m_pValues) return false;
  m_lastResult =
      mixerGetControlDetails(Obj(m_hMixer), &m_details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
  return m_lastResult == MMSYSERR_NOERROR;
}

bool WYXAudioMixerBase::SetDetails() {
  if (!m_hMixer || !m_pValues) return false;
  m_lastResult =
      mixerSetControlDetails(Obj(m_hMixer), &m_details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  return m_lastResult == MMSYSERR_NOERROR;
}

int WYXAudioMixerBase::FindDestination(MIXERLINE* pLine, DWORD type) {
  MIXERCAPS caps;
  m_lastResult = mixerGetDevCaps(reinterpret_cast<UINT_PTR>(m_hMixer), &caps, sizeof(caps));
  if (m_lastResult != MMSYSERR_NOERROR) return -1;
  // Destinations are scanned in order and the first matching component type wins; an API error
  // ends the scan with -1.
  for (DWORD d = 0; d < caps.cDestinations; ++d) {
    *pLine = MIXERLINE();
    pLine->dwDestination = d;
    m_lastResult = mixerGetLineInfo(Obj(m_hMixer), pLine, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
    if (m_lastResult != MMSYSERR_NOERROR) return -1;
    if (pLine->dwComponentType == type) return static_cast<int>(d);
  }
  return -1;
}

int WYXAudioMixerBase::FindSource(MIXERLINE* pLine, DWORD type, DWORD lineId) {
  // pLine must hold the destination found by FindDestination, because its index and connection
  // count are read before being overwritten; on failure it holds the last source queried.
  const DWORD dest = pLine->dwDestination;
  const DWORD connections = pLine->cConnections;
  for (DWORD s = 0; s < connections; ++s) {
    *pLine = MIXERLINE();
    pLine->dwDestination = dest;
    pLine->dwSource = s;
    m_lastResult = mixerGetLineInfo(Obj(m_hMixer), pLine, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE);
    if (m_lastResult != MMSYSERR_NOERROR) return -1;
    // MIXER_ANY_LINE accepts the first source of the matching type.
    if (pLine->dwComponentType == type && (lineId == MIXER_ANY_LINE || pLine->dwLineID == lineId))
      return static_cast<int>(s);
  }
  return -1;
}
