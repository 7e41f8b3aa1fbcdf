// A mixer back end: what the mixer calls need from one sound system. The
// dispatcher (Mixer.cpp) takes the back end of the selected sound server from
// the table here, as wave output does (WaveOutBackend.h), and never asks which
// one it got.
//
// A back end describes its devices as lines with controls (MixerTopology) and
// reads and writes the controls' values; MixerDevice turns that into the
// answers of the mixer calls. A device may override those answers to behave
// otherwise (the in-memory one of the tests fails on request).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mixer/Mixer.h"
#include "platform/sound/SoundServer.h"

// Line ids the back ends give: destination d is kMixerDestinationLineId + d,
// and the wave output under the first destination is line 0.
constexpr DWORD kMixerDestinationLineId = 0xFFFF0000;
constexpr DWORD kMixerWaveLineId = 0x00000000;

struct MixerControlDesc {
  DWORD id = 0;
  DWORD type = 0;     // MIXERCONTROL_CONTROLTYPE_*
  DWORD flags = 0;    // MIXERCONTROL_CONTROLF_*
  DWORD items = 0;    // cMultipleItems with MIXERCONTROL_CONTROLF_MULTIPLE
  DWORD minimum = 0;  // bounds, as the control's units read them (signed ones cast)
  DWORD maximum = 0;
  DWORD steps = 0;
  std::string shortName;
  std::string name;
};

struct MixerLineDesc {
  DWORD id = 0;
  DWORD componentType = 0;
  DWORD channels = 1;
  std::string shortName;
  std::string name;
  std::vector<MixerControlDesc> controls;
  std::vector<MixerLineDesc> sources;  // destinations only
};

struct MixerTopology {
  std::string name;  // the device's product name
  std::vector<MixerLineDesc> destinations;
};

// Values a control holds: one per channel (one for a uniform control), times
// its items for a control of multiple items.
std::size_t MixerValueCount(const MixerLineDesc& line, const MixerControlDesc& control);

// One open device. Every handle open on the same device number shares it.
class MixerDevice {
 public:
  virtual ~MixerDevice() = default;

  virtual MMRESULT GetDevCaps(MIXERCAPS& caps);
  // query: MIXER_GETLINEINFOF_*; the record's fields in and out as the call has them.
  virtual MMRESULT GetLineInfo(MIXERLINE& line, DWORD query);
  virtual MMRESULT GetLineControls(MIXERLINECONTROLS& controls, DWORD query);
  virtual MMRESULT GetControlDetails(MIXERCONTROLDETAILS& details);
  virtual MMRESULT SetControlDetails(const MIXERCONTROLDETAILS& details);
  // mixerSaveControlValue, with saved.dwControlID given; mixerRestoreControlValue.
  // Here: the control's value read and written as one channel, which suits
  // a device that is one output and holds nothing beyond its bounds.
  virtual MMRESULT SaveValue(MIXERSAVEDVALUE& saved);
  virtual MMRESULT RestoreValue(const MIXERSAVEDVALUE& saved);

 protected:
  // The lines and controls as they are now.
  virtual MixerTopology Topology() = 0;
  // All MixerValueCount values of a control, channel by channel (items
  // within a channel). Written values are within the control's bounds.
  virtual MMRESULT ReadValues(DWORD controlId, std::vector<DWORD>& values) = 0;
  virtual MMRESULT WriteValues(DWORD controlId, const std::vector<DWORD>& values) = 0;
};

// Called with the id of a control that changed, from any thread, until the
// device it was given to is destroyed.
using MixerChangeNotify = std::function<void(DWORD controlId)>;

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  virtual UINT DeviceCount() const = 0;
  // MMSYSERR_NOERROR and the device, or the reason there is none.
  virtual MMRESULT Open(UINT id, MixerChangeNotify notify, std::unique_ptr<MixerDevice>& device) const = 0;
};

// The back end of a system mixer with one device, which connects to the
// sound system when opened (ALSA's and PulseAudio's): Device(notify), then
// Device::Connect() giving MMSYSERR_NOERROR or the reason it cannot.
template <class Device>
class OneDeviceMixerBackend final : public MixerBackend {
 public:
  UINT DeviceCount() const override { return 1; }
  MMRESULT Open(UINT id, MixerChangeNotify notify, std::unique_ptr<MixerDevice>& device) const override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    auto opened = std::make_unique<Device>(std::move(notify));
    if (MMRESULT r = opened->Connect()) return r;
    device = std::move(opened);
    return MMSYSERR_NOERROR;
  }
};

// The table of back ends, one per sound server, next to the wave output's.
// The real ones are built in (the system mixer: the sound server's default
// output when a PulseAudio server answers, else ALSA's simple mixer); a back
// end that lives elsewhere (the in-memory one of the test support) enters it
// here. A back end must outlive every device it opened.
void RegisterMixerBackend(SoundServer server, const MixerBackend* pBackend);
// The back end of a sound server; null when it has none.
const MixerBackend* FindMixerBackend(SoundServer server);
