// The sound system this process plays through. One choice for every sound
// facility: wave output opens its devices on it, and the mixer is to follow
// the same choice. ALSA unless chosen otherwise.
#pragma once

enum class SoundServer {
  Alsa,  // ALSA's "default" PCM (on desktops this reaches PulseAudio or PipeWire)
  Null,  // plays nothing, paced by the clock; its back end comes with the test support
};
constexpr int kSoundServerCount = 2;

// Applies to what is opened from now on; what is open stays as it is.
void SelectSoundServer(SoundServer server);
SoundServer SelectedSoundServer();
