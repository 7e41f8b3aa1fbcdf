// The mixer of a PulseAudio server (PipeWire answers it too): device 0 is the
// server's default output. Its speakers destination has one source line, wave
// output, whose volume (one value per channel of the output, 0 .. 65536 =
// 100 %) and mute are the output's own, as the desktop's volume applet shows
// them. Changes made by anyone arrive through the server's events.
#pragma once

#include "platform/mixer/MixerBackend.h"

const MixerBackend& PulseMixerBackend();

// The controls' ids in the device's topology.
constexpr DWORD kPulseVolumeControlId = 1;
constexpr DWORD kPulseMuteControlId = 2;
