// A wave output back end: what the waveOut calls need from one sound system.
// The dispatcher (WaveOut.cpp) takes the back end of the selected sound
// server from the table here and never asks which one it got; each device a
// back end creates decides its own behaviour (WaveOutDevice's virtuals).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/base/MMResult.h"
#include "platform/base/SoundFormat.h"
#include "platform/sound/SoundServer.h"

class WaveOutDevice;

class WaveOutBackend {
 public:
  virtual ~WaveOutBackend() = default;
  // waveOutOpen with WAVE_FORMAT_QUERY: 0 when the format can be played,
  // WAVERR_BADFORMAT when it cannot, an MMSYSERR_ code without a device.
  virtual MMRESULT Query(const WAVEFORMATEX& format, std::size_t formatBytes) const = 0;
  // A device not opened yet.
  virtual std::shared_ptr<WaveOutDevice> CreateDevice() const = 0;
};

// The back end of a device class that answers the format query itself
// (static Query) and is made ready by its default constructor: ALSA's and
// PulseAudio's.
template <class Device>
class WaveOutBackendOf final : public WaveOutBackend {
 public:
  MMRESULT Query(const WAVEFORMATEX& format, std::size_t formatBytes) const override {
    return Device::Query(format, formatBytes);
  }
  std::shared_ptr<WaveOutDevice> CreateDevice() const override { return std::make_shared<Device>(); }
};

// The table of back ends, one per sound server. The real ones are built in;
// a back end that lives elsewhere (the null one of the test support) enters
// it here. A back end must outlive every device it created.
void RegisterWaveOutBackend(SoundServer server, const WaveOutBackend* pBackend);
// The back end of a sound server; null when it has none.
const WaveOutBackend* FindWaveOutBackend(SoundServer server);
