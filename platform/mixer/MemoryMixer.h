// The in-memory mixer back end, for tests: devices, lines, controls, ranges,
// channel counts and failures as a test sets them up. SelectMemoryMixer makes
// it the mixer of the null sound server (the server the null wave output
// belongs to) and selects that server.
//
// Values live with the set-up, so every handle of a device sees the same ones;
// a write, or SetMemoryMixerValues standing for another program, tells every
// open handle of the device at once, on the calling thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/mixer/Mixer.h"

struct MemoryMixerControl {
  DWORD id = 0;  // 0: numbered from 100 on in set-up order
  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  DWORD flags = 0;  // MIXERCONTROL_CONTROLF_*
  DWORD items = 0;  // with MIXERCONTROL_CONTROLF_MULTIPLE
  DWORD minimum = 0;
  DWORD maximum = 65535;
  DWORD steps = 32;
  std::vector<DWORD> values;                // channel by channel; missing ones read 0
  MMRESULT readResult = MMSYSERR_NOERROR;   // non-zero: reads fail with it
  MMRESULT writeResult = MMSYSERR_NOERROR;  // non-zero: writes fail with it
};

struct MemoryMixerLine {
  DWORD id = 0;  // 0: destination d is kMixerDestinationLineId + d, source s of it (d << 16) + s
  DWORD componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  DWORD channels = 2;
  std::string name = "Line";
  std::vector<MemoryMixerControl> controls;
  std::vector<MemoryMixerLine> sources;  // of a destination
};

struct MemoryMixerDevice {
  std::string name = "Memory mixer";
  std::vector<MemoryMixerLine> destinations;
  MMRESULT openResult = MMSYSERR_NOERROR;  // non-zero: mixerOpen fails with it
  MMRESULT capsResult = MMSYSERR_NOERROR;
  MMRESULT lineControlsResult = MMSYSERR_NOERROR;
  std::vector<DWORD> failedDestinations;               // reading these by index fails
  std::vector<std::pair<DWORD, DWORD>> failedSources;  // (destination, source) reads that fail
};

// Registers the back end (SoundServer::Null) with these devices and selects
// the null server.
void SelectMemoryMixer(std::vector<MemoryMixerDevice> devices);
// The set-up as it is now (values included).
MemoryMixerDevice GetMemoryMixerDevice(UINT device);
// The values a control holds now.
std::vector<DWORD> MemoryMixerValues(UINT device, DWORD controlId);
// A change made elsewhere: stores the values and tells every open handle.
void SetMemoryMixerValues(UINT device, DWORD controlId, const std::vector<DWORD>& values);
// Writes that reached a control since the set-up.
int MemoryMixerWriteCount(UINT device, DWORD controlId);
// Devices open now (several handles on one device count once).
int MemoryMixerOpenCount();
