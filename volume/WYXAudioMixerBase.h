// The common part of a window control that stands for one control of the
// mixer (WYXAudioMixerSlider, WYXAudioMixerButton): finds the control by
// destination line, source line and control type on a mixer handle of its
// own, and reads and writes all of its values at once.
#pragma once

#include <memory>
#include <string>

#include "audio/WYXMMError.h"
#include "platform/mixer/Mixer.h"

// As a source type: no source line, the destination line itself.
constexpr DWORD MIXER_SOURCE_NONE = MIXERLINE_COMPONENTTYPE_SRC_LAST + 1;
constexpr DWORD MIXER_ANY_LINE = 0xFFFFFFFF;

class WYXAudioMixerBase : public WYXMMError {
 public:
  WYXAudioMixerBase() = default;
  virtual ~WYXAudioMixerBase();
  WYXAudioMixerBase(const WYXAudioMixerBase&) = delete;
  WYXAudioMixerBase& operator=(const WYXAudioMixerBase&) = delete;

  // Run when the window goes away.
  virtual void ReleaseSavedValues() = 0;
  // Builds m_details and the value buffer for the control found.
  virtual bool PrepareDetails();

  bool Open(DWORD destType, DWORD srcType, DWORD controlType, MixerCallbackWindow* pNotify, UINT mixerId, DWORD lineId);
  bool Close();
  bool GetDetails();
  bool SetDetails();
  // Index of the first destination of that component type (pLine then holds
  // it), or -1.
  int FindDestination(MIXERLINE* pLine, DWORD type);
  // Index of the first source line of pLine's destination with that type and
  // line id (MIXER_ANY_LINE: any), or -1; pLine then holds it.
  int FindSource(MIXERLINE* pLine, DWORD type, DWORD lineId);

  // Rebuilds the request when the line now has another number of channels
  // than when the control was found (a sound server's new default output
  // with more or fewer of them); true when it did, and then the value buffer
  // is a new one (none when that failed and the mixer was closed).
  bool FollowLineChannels();

  // Values the buffer holds (channels of the request times items).
  std::size_t ValueCount() const { return m_nValueSlots; }

  MIXERCONTROLDETAILS m_details{};
  std::unique_ptr<DWORD[]> m_pValues;
  std::string m_strLineName;
  std::string m_strDestinationName;
  std::string m_strShortName;
  HMIXER m_hMixer = nullptr;
  MIXERCONTROL m_control{};
  int m_nChannels = 0;
  DWORD m_dwLineID = 0;  // of the line used

 private:
  std::size_t m_nValueSlots = 0;
};
