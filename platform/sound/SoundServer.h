// The sound system this process plays through. One choice for every sound
// facility: wave output opens its devices on it, and the mixer follows the
// same choice. By default: the sound server (PulseAudio, or PipeWire's pulse
// server) whenever one answers, ALSA's "default" PCM when none does.
#pragma once

enum class SoundServer {
  Alsa,   // ALSA's "default" PCM, for machines without a sound server
  Null,   // plays nothing, paced by the clock; its back end comes with the test support
  Pulse,  // a PulseAudio server, or PipeWire answering as one
};
constexpr int kSoundServerCount = 3;

// Applies to what is opened from now on; what is open stays as it is.
void SelectSoundServer(SoundServer server);
// Back to the default choice (Pulse when a server answers, else Alsa).
void SelectDefaultSoundServer();
SoundServer SelectedSoundServer();

// Whether a sound server answers; asked once per process (never starts one).
bool SoundServerAnswers();
