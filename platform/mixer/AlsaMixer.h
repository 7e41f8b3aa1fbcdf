// ALSA's simple mixer on the "default" control device, for when no sound
// server answers: its "PCM" element when that has a playback volume, else
// "Master". Device 0 has a speakers destination with one source line, wave
// output, whose volume is the element's raw playback range per channel
// (shifted to start at 0) and whose mute is the inverse of its playback
// switch (none without a switch). Changes arrive through ALSA's mixer events.
// Once the card goes away the device reads as closed: every read and write
// fails.
#pragma once

#include "platform/mixer/MixerBackend.h"

const MixerBackend& AlsaMixerBackend();

constexpr DWORD kAlsaVolumeControlId = 1;
constexpr DWORD kAlsaMuteControlId = 2;

// The name of the thread that watches the card for changes (as top -H and
// /proc/<pid>/task/*/comm show it). It ends when the card goes away.
constexpr const char* kAlsaMixerThreadName = "alsa-mixer";
