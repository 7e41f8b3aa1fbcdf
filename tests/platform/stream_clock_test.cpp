// The heard position of a playback stream worked out from a sound server's
// timing figures, for every movie sound format against sinks that run at
// another rate or channel count: the server counts the bytes it takes in the
// stream's format and its latency in time at the sink's rate, and the
// position must come out as the movie's frames actually heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/StreamClock.h"

namespace {

struct SinkFormat {
  std::uint32_t rate;
  std::uint32_t channels;
};

struct MovieFormat {
  std::uint32_t bits;
  std::uint32_t rate;
  std::uint32_t channels;
  std::uint32_t FrameBytes() const { return bits / 8 * channels; }
};

std::string Name(const MovieFormat& m, const SinkFormat& s) {
  return std::to_string(m.bits) + "-bit " + std::to_string(m.rate) + " Hz x" + std::to_string(m.channels) + " into " +
         std::to_string(s.rate) + " Hz x" + std::to_string(s.channels);
}

// A server that has played `heard` of the stream's frames and holds
// `sinkFrames` of its own frames (plus what its resampler keeps back) in
// the sink; the figures are made as such a server reports them, the time as
// its client library computes it from them.
StreamTiming FakeServer(const MovieFormat& m, const SinkFormat& s, std::uint64_t heard, std::uint64_t sinkFrames,
                        std::uint64_t ageUs, bool withServerTime) {
  const std::uint64_t held = sinkFrames * m.rate / s.rate;  // stream frames inside the sink
  const std::uint64_t resampler = m.rate == s.rate ? 0 : 16;
  const std::uint64_t taken = heard + held + resampler;
  StreamTiming t;
  t.rate = m.rate;
  t.frameBytes = m.FrameBytes();
  t.readIndexValid = true;
  t.readIndex = static_cast<std::int64_t>(taken * m.FrameBytes());
  t.writeIndexValid = true;
  t.writeIndex = static_cast<std::int64_t>((taken + m.rate / 4) * m.FrameBytes());  // a quarter second queued
  // The sink's latency in its own time, the resampler's in the stream's.
  t.sinkUs = (sinkFrames * 1000000 + s.rate - 1) / s.rate + resampler * 1000000 / m.rate;
  t.ageUs = ageUs;
  t.playing = true;
  if (withServerTime) {
    // Bytes to time in the stream's sample spec, less the sink's latency,
    // carried forward by the age of the figures.
    const std::uint64_t takenUs = static_cast<std::uint64_t>(t.readIndex) * 1000000 / (m.rate * m.FrameBytes());
    t.hasServerTime = true;
    t.serverTimeUs = takenUs - t.sinkUs + ageUs;
  }
  return t;
}

std::vector<MovieFormat> MovieFormats() {
  std::vector<MovieFormat> out;
  for (std::uint32_t bits : {8u, 16u})
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u})
      for (std::uint32_t ch : {1u, 2u}) out.push_back({bits, rate, ch});
  out.push_back({32, 48000, 2});  // float, and 64-bit float sent as 32-bit
  return out;
}

const SinkFormat kSinks[] = {{44100, 2}, {48000, 2}, {44100, 1}};

TEST(StreamClockTest, HeardFramesAreTheMoviesFramesHeardForEveryFormatAndSink) {
  for (const SinkFormat& s : kSinks) {
    for (const MovieFormat& m : MovieFormats()) {
      for (bool serverTime : {true, false}) {
        for (std::uint64_t sinkFrames : {256u, 1024u, 11025u}) {
          // Heard so far: 2.5 s of the movie's sound; the figures are 30 ms old.
          const std::uint64_t heard = m.rate * 5 / 2;
          const std::uint64_t ageUs = 30000;
          const std::uint64_t expected = heard + ageUs * m.rate / 1000000;
          const std::uint64_t got = HeardStreamFrames(FakeServer(m, s, heard, sinkFrames, ageUs, serverTime), 0);
          // Within a frame of what was heard (each latency is rounded once),
          // and never ahead of it by more than that.
          EXPECT_LE(got, expected + 1) << Name(m, s) << (serverTime ? ", server time" : ", raw figures")
                                       << ", sink holds " << sinkFrames;
          EXPECT_GE(got + 2, expected) << Name(m, s) << (serverTime ? ", server time" : ", raw figures")
                                       << ", sink holds " << sinkFrames;
        }
      }
    }
  }
}

TEST(StreamClockTest, NeverPastWhatTheServerTookOrWasGiven) {
  const MovieFormat m{16, 22050, 1};
  const SinkFormat s{48000, 2};
  struct Case {
    const char* what;
    bool playing;
    std::uint64_t serverTimeUs;  // far ahead of the figures
    std::uint64_t expected;      // frames
  };
  StreamTiming base = FakeServer(m, s, 22050, 1024, 0, true);
  const std::uint64_t taken = static_cast<std::uint64_t>(base.readIndex) / m.FrameBytes();
  const std::uint64_t given = static_cast<std::uint64_t>(base.writeIndex) / m.FrameBytes();
  const Case cases[] = {
      {"stopped stream: what was taken", false, 10000000, taken},
      {"running stream: what was given", true, 10000000, given},
      {"a clock at 0 before the sound starts", true, 0, 0},
  };
  // A stream that ran dry: the server's clock stands still short of the end
  // while the sink plays out what it holds.
  StreamTiming drained = base;
  drained.playing = false;
  drained.serverTimeUs = 1000000;
  drained.ageUs = 1000000;
  EXPECT_EQ(HeardStreamFrames(drained, 0), taken) << "drained stream";
  for (const Case& c : cases) {
    StreamTiming t = base;
    t.playing = c.playing;
    t.serverTimeUs = c.serverTimeUs;
    EXPECT_EQ(HeardStreamFrames(t, 0), c.expected) << c.what;
  }
}

TEST(StreamClockTest, FiguresThatSayNothingGiveTheFallback) {
  StreamTiming t = FakeServer({16, 44100, 2}, {44100, 2}, 44100, 1024, 0, true);
  StreamTiming corrupt = t;
  corrupt.readIndexValid = false;
  StreamTiming noRate = t;
  noRate.rate = 0;
  StreamTiming negative = t;
  negative.readIndex = -4;
  for (const StreamTiming& x : {corrupt, noRate, negative}) EXPECT_EQ(HeardStreamFrames(x, 1234u), 1234u);
}

}  // namespace

// The ALSA device's position from the PCM's delay, with the silence it hands
// over once the data has run out: silence still queued after the last data
// must not be taken off the data heard, silence queued before it must.
TEST(PcmDelayClock, TheDataHeardIsWhatWasHandedOverLessTheDelayAndTheSilenceAheadOfIt) {
  struct Case {
    const char* what;
    std::uint64_t written, before, after, delay, heard;
  };
  const Case cases[] = {
      {"no silence, 150 ms queued at 22050 Hz", 22050, 0, 0, 3307, 18743},
      {"nothing played yet", 4000, 0, 0, 4000, 0},
      {"a delay beyond what was handed over", 4000, 0, 0, 9000, 0},
      {"silence after the data, all of it still queued", 1000, 0, 100, 150, 950},
      {"silence after the data, part of it played", 1000, 0, 100, 50, 1000},
      {"silence before the data, already played", 1000, 100, 0, 200, 800},
      {"silence before the data, still playing", 1000, 100, 0, 1050, 0},
      {"silence before and after the data", 2000, 300, 200, 500, 1700},
  };
  for (const Case& c : cases) EXPECT_EQ(HeardPcmFrames(c.written, c.before, c.after, c.delay), c.heard) << c.what;
}
