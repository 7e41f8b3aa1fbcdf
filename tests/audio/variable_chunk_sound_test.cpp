// Sound stored in chunks of varying size (MP3 in AVI: sample size 0, one
// frame of 1152 samples per chunk) is read and played whole, and a start
// time lands on a chunk. The movie is made by ffmpeg at test time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/WYXAviAudio.h"
#include "media/WYXAviFile.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/PulseWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/support/AudioTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kMovieMs = 6000;
constexpr std::size_t kRate = 44100;

class VariableChunkSound : public testing::Test {
 protected:
  void SetUp() override {
    m_movie = m_dir.File("mp3.avi");
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 "
        "-c:a libmp3lame -ac 1 " +
        m_movie + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg with libmp3lame cannot make the MP3 movie";
    SelectNullWaveOut();
    SetNullWaveOutOptions({});
    TakeNullWaveOutPlayed();
  }
  void TearDown() override {
    SelectDefaultSoundServer();
    SetNullWaveOutOptions({});
    EXPECT_EQ(OpenNullWaveOutCount(), 0);
  }
  // Plays from `startMs` until the clock ends; the bytes the device played.
  std::vector<BYTE> PlayFrom(int startMs, int* firstPosition) {
    WYXAviAudio a;
    EXPECT_TRUE(a.OpenFile(m_movie.c_str(), 0));
    a.SetStartTime(0);
    EXPECT_TRUE(a.IsFormatSupported(false));
    a.Stop();
    a.SetStartTime(startMs);
    EXPECT_TRUE(a.Resume()) << a.m_lastResult;
    *firstPosition = a.GetPosition();
    EXPECT_TRUE(WaitFor([&] { return a.GetPosition() == -1; }, 10000)) << "the clock did not end";
    // The clock ends as the last sample starts; the device plays it out.
    std::vector<BYTE> played;
    const std::size_t want = (kMovieMs - startMs) * kRate / 1000 * 2 * 97 / 100;
    WaitFor(
        [&] {
          std::vector<BYTE> more = TakeNullWaveOutPlayed();
          played.insert(played.end(), more.begin(), more.end());
          return played.size() >= want;
        },
        3000);
    a.Stop();
    return played;
  }
  TempDir m_dir;
  std::string m_movie;
};

}  // namespace

TEST_F(VariableChunkSound, TheMovieIsMadeOfChunksOfVaryingSize) {
  WYXAviFile file;
  ASSERT_TRUE(file.Open(m_movie.c_str()));
  ASSERT_EQ(file.GetAudioStreamCount(), 1);
  EXPECT_EQ(file.GetAudioFormat(0)->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
  EXPECT_EQ(file.GetAudioStreamInfo(0)->dwSampleSize, 0u);
  std::set<LONG> sizes;
  for (LONG s = 0; s < 50; ++s) {
    LONG bytes = 0;
    if (AVIStreamRead(file.GetAudioStream(0), s, 1, nullptr, 0, &bytes, nullptr) == 0) sizes.insert(bytes);
  }
  EXPECT_GT(sizes.size(), 1u) << "the fixture does not show the case";
}

TEST_F(VariableChunkSound, EverySampleIsPlayedAndAStartTimeLandsOnAChunk) {
  NullWaveOutOptions fast;
  fast.speed = 6.0;
  SetNullWaveOutOptions(fast);
  struct Case {
    int startMs;
  } cases[] = {{0}, {3000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.startMs);
    int first = -1;
    const std::vector<BYTE> played = PlayFrom(k.startMs, &first);
    // Decoded 16-bit mono: the whole rest of the sound, within a frame or two
    // (the encoder's own delay and padding).
    const double ms = static_cast<double>(played.size()) / 2 / kRate * 1000;
    EXPECT_NEAR(ms, kMovieMs - k.startMs, 60.0) << played.size() << " bytes";
    // The clock starts at the time of the chunk the sound starts with.
    const int chunkMs = static_cast<int>(1152 * 1000 / kRate);
    EXPECT_LE(first, k.startMs + 5);
    EXPECT_GE(first, k.startMs - chunkMs - 1);
  }
}

TEST_F(VariableChunkSound, TheWholeSoundIsHeardFromTheSoundServer) {
  if (!std::getenv("QUORVIX_TEST_SOUND_SINK") || !PulseWaveOut::ServerAnswers())
    GTEST_SKIP() << "no private sound server (run through test.sh)";
  PrivateSoundSink sink;
  if (sink.name().empty()) GTEST_SKIP() << "pactl cannot add a sink to the sound server";
  SelectSoundServer(SoundServer::Pulse);
  const std::string out = m_dir.File("out.raw");
  MonitorRecorder recorder(sink.name(), out);
  ASSERT_TRUE(recorder.Running()) << "parec records nothing";
  int first = -1;
  {
    WYXAviAudio a;
    ASSERT_TRUE(a.OpenFile(m_movie.c_str(), 0));
    ASSERT_TRUE(a.IsFormatSupported(false));
    ASSERT_TRUE(a.Resume());
    // Read as the movie window does: a server stream standing still at its
    // start ends the clock as a stall, and playing on takes it back.
    int last = 0;
    const bool ended = WaitFor(
        [&] {
          int p = a.GetPosition();
          if (p == -1 && a.RetakeClock(last)) p = a.GetPosition();
          if (p != -1) {
            if (first == -1) first = p;
            last = p;
          }
          return p == -1 && last >= kMovieMs - 50;
        },
        kMovieMs + 5000);
    EXPECT_TRUE(ended) << "the clock did not reach the end (" << last << " ms)";
    // Until the sink has played the end and a little silence after it.
    const std::size_t after = recorder.Bytes();
    WaitFor([&] { return recorder.Bytes() > after + 22050 * 2 / 2; }, 5000);
    a.Stop();
  }
  recorder.Stop();
  EXPECT_GE(first, 0);

  std::ifstream in(out, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The tone's span and the longest quiet stretch inside it, in 10 ms steps.
  constexpr std::size_t kStep = 220;
  std::vector<bool> loud;
  for (std::size_t at = 0; at + kStep * 2 <= raw.size(); at += kStep * 2) {
    int peak = 0;
    for (std::size_t i = 0; i < kStep; ++i) {
      const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(raw[at + 2 * i]) |
                                               (static_cast<unsigned char>(raw[at + 2 * i + 1]) << 8));
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    loud.push_back(peak > 1000);
  }
  std::size_t firstLoud = loud.size(), lastLoud = 0, gap = 0, longestGap = 0, gapAt = 0;
  for (std::size_t i = 0; i < loud.size(); ++i) {
    if (!loud[i]) {
      ++gap;
      continue;
    }
    if (firstLoud == loud.size())
      firstLoud = i;
    else if (gap > longestGap) {
      longestGap = gap;
      gapAt = i - firstLoud;
    }
    gap = 0;
    lastLoud = i;
  }
  ASSERT_LT(firstLoud, loud.size()) << "nothing was heard";
  const int heardMs = static_cast<int>((lastLoud - firstLoud + 1) * 10);
  EXPECT_NEAR(heardMs, kMovieMs, 150) << "the sound was not heard whole";
  EXPECT_LE(longestGap, 3u) << "a gap of " << longestGap * 10 << " ms in the sound, " << gapAt * 10 << " ms in";
}
