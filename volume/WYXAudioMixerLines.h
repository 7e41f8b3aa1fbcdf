// The volume and mute controls of chosen kinds of source line of one mixer
// destination, for the frame's volume commands and its speaker image. It
// remembers the values the controls had when found and, when closed, writes
// them back: the player changes the system's volume and mute only while it
// runs. They go back to the output they were read from, as they were (a
// sound server's volume above 100 % too), and only while it exists: the
// default output may be another one by then.
//
// A slot stands for one kind of source line (slot 1 = wave output, see
// SlotComponentType). Everything returns false on a closed object, on a slot
// number of m_nSlots or more, or on a slot without the wanted control.
#pragma once

#include <vector>

#include "platform/mixer/Mixer.h"

// Control kinds and destination kinds.
constexpr int MIXER_CONTROL_MUTE = 0;
constexpr int MIXER_CONTROL_VOLUME = 1;
constexpr int MIXER_DEST_SPEAKERS = 0;
constexpr int MIXER_DEST_WAVEIN = 1;
// The slot of the wave output line.
constexpr UINT MIXER_SLOT_WAVEOUT = 1;

class WYXAudioMixerLines {
 public:
  WYXAudioMixerLines() = default;
  ~WYXAudioMixerLines() { Close(); }
  WYXAudioMixerLines(const WYXAudioMixerLines&) = delete;
  WYXAudioMixerLines& operator=(const WYXAudioMixerLines&) = delete;

  // pNotify receives the mixer's change messages (may be null).
  bool Open(MixerCallbackWindow* pNotify, UINT mixerId);
  bool Close();
  bool IsOpen() const { return m_hMixer != nullptr; }
  bool FindLineControl(UINT slot, int controlKind, int destKind, DWORD lineId);
  bool GetValue(DWORD* pValue, UINT slot, int controlKind);
  bool SetValue(DWORD value, UINT slot, int controlKind);
  bool GetRange(DWORD* pMin, DWORD* pMax, UINT slot, int controlKind);
  // Volume controls only (a mute control has no steps: false).
  bool Step(bool bUp, UINT slot, int controlKind);
  bool SetStepCount(UINT count);

  // The component type a slot searches for (0 for a slot beyond the table).
  static DWORD SlotComponentType(UINT slot);

  MMRESULT m_lastResult = MMSYSERR_NOERROR;
  HMIXER m_hMixer = nullptr;
  UINT m_nSlots = 0;
  MIXERCAPS m_caps{};
  bool m_bRestoreOnClose = true;
  std::vector<DWORD> m_pMuteId;
  std::vector<DWORD> m_pVolumeId;
  std::vector<BYTE> m_pSavedMute;
  std::vector<DWORD> m_pSavedVolume;
  std::vector<DWORD> m_pVolumeMin;
  std::vector<DWORD> m_pVolumeMax;
  // What Close writes back, per slot: the values above kept whole with their
  // output (mixerSaveControlValue); a slot whose value could not be kept
  // that way has a control id of kNoControl here and gets the one above.
  std::vector<MIXERSAVEDVALUE> m_savedMuteValue;
  std::vector<MIXERSAVEDVALUE> m_savedVolumeValue;
  UINT m_nStepCount = kDefaultStepCount;

  static constexpr UINT kDefaultStepCount = 15;
  static constexpr UINT kMinSlots = 12;
  static constexpr DWORD kNoControl = 0xFFFFFFFF;

 private:
  bool ReadValue(DWORD controlId, bool bBoolean, DWORD* pValue);
  bool WriteValue(DWORD value, DWORD controlId, DWORD min, DWORD max, bool bBoolean);
  // Keeps the control's present value for Close in `saved`.
  void SaveForClose(DWORD controlId, MIXERSAVEDVALUE& saved);
  // Puts back what SaveForClose kept, else the plain value.
  void RestoreOnClose(const MIXERSAVEDVALUE& saved, DWORD value, DWORD controlId, DWORD min, DWORD max, bool bBoolean);
};
