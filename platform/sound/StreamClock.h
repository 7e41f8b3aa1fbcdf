// The frames of a playback stream that have been heard, from what a sound
// server says about the stream. Kept apart from the server's library so that
// the arithmetic can be checked against made-up figures at every rate, width
// and channel count.
//
// The server's own clock for the stream (PulseAudio's pa_stream_get_time:
// the bytes it took, in the stream's sample spec, less its sink's latency,
// smoothed and carried forward between updates) is preferred; without it the
// position is worked out from the raw figures. Either way it never runs past
// what the server took from the stream, nor, while the stream runs, past what
// it was given.
#pragma once

#include <cstdint>

struct StreamTiming {
  // The stream's frames as the server receives them.
  std::uint32_t rate = 0;
  std::uint32_t frameBytes = 0;
  // The server's clock for the stream, in microseconds of stream time.
  bool hasServerTime = false;
  std::uint64_t serverTimeUs = 0;
  // Raw timing: byte indexes into the stream, the latency of the sink behind
  // it, how old these figures are, and whether the stream was playing.
  bool readIndexValid = false;
  std::int64_t readIndex = 0;
  bool writeIndexValid = false;
  std::int64_t writeIndex = 0;
  std::uint64_t sinkUs = 0;
  std::uint64_t ageUs = 0;
  bool playing = false;
};

// Frames heard; `fallback` when the figures say nothing.
std::uint64_t HeardStreamFrames(const StreamTiming& t, std::uint64_t fallback);

// Frames of the data heard from a PCM that reports how many of the frames
// handed over it has not played yet (ALSA's delay). Silence handed over
// after the data (a stream that ran short must not wait for a fill) is not
// part of the stream: what lies before the last data was played ahead of
// it, what follows it is played after all of it.
std::uint64_t HeardPcmFrames(std::uint64_t written, std::uint64_t silenceBefore, std::uint64_t silenceAfter,
                             std::uint64_t delay);
