// In-memory mixers shaped like a sound card's: a speakers destination with a
// wave output source line carrying a volume and a mute control.
#pragma once

#include <vector>

#include "platform/mixer/MemoryMixer.h"

constexpr DWORD kWaveVolumeId = 11;
constexpr DWORD kWaveMuteId = 12;
constexpr DWORD kMasterVolumeId = 21;
constexpr DWORD kWaveLineId = 0x30000;

inline MemoryMixerControl VolumeControl(DWORD id, std::vector<DWORD> values, DWORD max = 65535, DWORD steps = 32) {
  MemoryMixerControl c;
  c.id = id;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.maximum = max;
  c.steps = steps;
  c.values = std::move(values);
  return c;
}

inline MemoryMixerControl MuteControl(DWORD id, DWORD value) {
  MemoryMixerControl c;
  c.id = id;
  c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  c.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  c.minimum = 0;
  c.maximum = 1;
  c.steps = 0;
  c.values = {value};
  return c;
}

// Speakers with a master volume, and the wave line (two channels) after
// `before` other source lines.
inline MemoryMixerDevice SoundCard(std::vector<DWORD> wave = {30000, 30000}, DWORD mute = 0, int before = 2,
                                   DWORD channels = 2) {
  MemoryMixerDevice d;
  MemoryMixerLine speakers;
  speakers.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  speakers.name = "Speakers";
  speakers.controls = {VolumeControl(kMasterVolumeId, {50000, 50000})};
  for (int i = 0; i < before; ++i) {
    MemoryMixerLine other;
    other.componentType = i % 2 ? MIXERLINE_COMPONENTTYPE_SRC_LINE : MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    other.controls = {VolumeControl(0, {1, 1}), MuteControl(0, 1)};
    speakers.sources.push_back(other);
  }
  MemoryMixerLine waveLine;
  waveLine.id = kWaveLineId;
  waveLine.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  waveLine.channels = channels;
  waveLine.name = "Wave";
  waveLine.controls = {VolumeControl(kWaveVolumeId, std::move(wave)), MuteControl(kWaveMuteId, mute)};
  speakers.sources.push_back(waveLine);
  d.destinations.push_back(speakers);
  return d;
}
