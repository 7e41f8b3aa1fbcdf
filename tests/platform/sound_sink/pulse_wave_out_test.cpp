// The wave output device on the private PulseAudio server the test script
// starts: every sample comes out in order, across a pause; the position never
// runs ahead of real time and stands still while paused; a reset hands every
// header back. Skipped where no server runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/PulseWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/support/AudioTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kRate = 22050;  // the test sink's own rate: nothing is resampled

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Waits until the sample value has reached the recording (the monitor hands
// its data over in large pieces), then stops the recorder.
std::vector<std::int16_t> StopAfter(MonitorRecorder& rec, const std::string& file, std::int16_t last) {
  const auto by = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < by) {
    const std::vector<std::int16_t> s = ReadSamples(file);
    if (std::find(s.begin(), s.end(), last) != s.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  rec.Stop();
  return ReadSamples(file);
}

struct Returned {
  std::atomic<int> done{0};
  std::atomic<bool> opened{false};
};

void CALLBACK_Proc(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  auto* r = reinterpret_cast<Returned*>(instance);
  if (msg == WOM_DONE) ++r->done;
  if (msg == WOM_OPEN) r->opened = true;
}

WAVEFORMATEX Mono16() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = kRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = kRate * 2;
  return f;
}

DWORD PlayedSamples(HWAVEOUT h) {
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  EXPECT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
  EXPECT_EQ(t.wType, TIME_SAMPLES);
  return t.u.sample;
}

class PulseWaveOutTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVIX_TEST_SOUND_SINK") || !PulseWaveOut::ServerAnswers())
      GTEST_SKIP() << "no private sound server (run through test.sh)";
    if (m_sink.name().empty()) GTEST_SKIP() << "pactl cannot add a sink to the sound server";
    SelectSoundServer(SoundServer::Pulse);
  }
  void TearDown() override { SelectDefaultSoundServer(); }
  PrivateSoundSink m_sink;
  TempDir m_dir;
};

}  // namespace

TEST_F(PulseWaveOutTest, EverySampleComesOutInOrderAcrossAPauseAndThePositionFollowsWhatIsHeard) {
  const std::string recording = m_dir.File("out.raw");
  MonitorRecorder rec(m_sink.name(), recording);
  ASSERT_TRUE(rec.Running()) << "parec records nothing";

  constexpr std::size_t kSamples = kRate * 7 / 5;  // 1.4 s of counting samples, none repeated
  std::vector<BYTE> pcm = CountingPcm16(kSamples);
  constexpr std::size_t kHeaders = 6;
  std::vector<WAVEHDR> headers(kHeaders);
  const std::size_t per = kSamples / kHeaders;
  Returned returned;
  const WAVEFORMATEX f = Mono16();
  HWAVEOUT h = nullptr;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&CALLBACK_Proc),
                        reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor([&] { return returned.opened.load(); }, 2000));
  ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
  for (std::size_t i = 0; i < kHeaders; ++i) {
    headers[i].lpData = reinterpret_cast<char*>(pcm.data() + i * per * 2);
    headers[i].dwBufferLength = static_cast<DWORD>(per * 2);
    ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // Nothing plays before the restart.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PlayedSamples(h), 0u);

  ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
  const auto t0 = Clock::now();
  double pausedMs = 0;
  DWORD last = 0;
  bool paused = false;
  int pausedAtSample = 0;
  std::vector<std::pair<double, DWORD>> readings;
  while (returned.done < static_cast<int>(kHeaders) && MsSince(t0) < 10000) {
    const DWORD p = PlayedSamples(h);
    EXPECT_GE(p, last) << "the position went back";
    last = p;
    readings.emplace_back(MsSince(t0) - pausedMs, p);
    if (!paused && p > kSamples / 2) {
      // Halfway: a pause of a third of a second. The position stands still
      // and no sample is lost.
      paused = true;
      ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
      const auto pausedAt = Clock::now();
      const DWORD held = PlayedSamples(h);
      pausedAtSample = static_cast<int>(held);
      std::this_thread::sleep_for(std::chrono::milliseconds(330));
      EXPECT_EQ(PlayedSamples(h), held) << "the position moved while paused";
      pausedMs += MsSince(pausedAt);
      ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(returned.done.load(), static_cast<int>(kHeaders)) << "headers not returned";
  EXPECT_TRUE(paused);
  // The server plays what it was given; a header comes back once all of it
  // has been heard.
  EXPECT_GE(PlayedSamples(h), kSamples - per);
  for (const auto& [ms, samples] : readings)
    EXPECT_LE(samples * 1000.0 / kRate, ms + 15.0) << "the position ran ahead of real time";
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  for (WAVEHDR& hdr : headers) EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  const std::vector<std::int16_t> got = StopAfter(rec, recording, static_cast<std::int16_t>(kSamples - 1));
  std::vector<std::int16_t> heard;
  for (std::int16_t v : got)
    if (v != 0) heard.push_back(v);  // the server fills gaps with silence
  ASSERT_FALSE(heard.empty()) << "nothing reached the sink";
  // In order, to the end. At the pause the null sink takes back what it
  // rendered ahead of what counts as heard, and its monitor follows that
  // rewind only roughly: one step there (back or forward), no longer than the
  // sink's latency, is the monitor's, not lost or repeated sound. Elsewhere a
  // loaded machine can make the recorder miss a few milliseconds; more is a
  // fault of ours.
  std::size_t jumps = 0, missing = 0;
  std::string where;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    const int step = heard[i] - heard[i - 1];
    if (step == 1) continue;
    where += " " + std::to_string(heard[i - 1]) + "->" + std::to_string(heard[i]);
    constexpr int kLatency = static_cast<int>(kRate / 4);
    if (jumps++ == 0 && std::abs(step) <= kLatency && std::abs(heard[i - 1] - pausedAtSample) <= kLatency) continue;
    if (step > 1)
      missing += static_cast<std::size_t>(step - 1);
    else
      ADD_FAILURE() << "samples repeated or out of order:" << where;
  }
  EXPECT_LE(missing, kSamples / 100) << "samples lost:" << where;
  // The null sink's monitor misses what the sink takes in its first, long
  // round after it wakes, so the sound may be heard from a little way in.
  EXPECT_LE(heard.front(), static_cast<std::int16_t>(kRate / 4)) << "the beginning is missing";
  EXPECT_EQ(heard.back(), static_cast<std::int16_t>(kSamples - 1)) << "the end is missing";
}

TEST_F(PulseWaveOutTest, AResetHandsEveryHeaderBackAndTheDevicePlaysOnFromZero) {
  std::vector<BYTE> pcm = CountingPcm16(kRate * 4);
  std::vector<WAVEHDR> headers(4);
  Returned returned;
  const WAVEFORMATEX f = Mono16();
  HWAVEOUT h = nullptr;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&CALLBACK_Proc),
                        reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    headers[i].lpData = reinterpret_cast<char*>(pcm.data() + i * kRate * 2);
    headers[i].dwBufferLength = kRate * 2;
    ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(WaitFor([&] { return PlayedSamples(h) > kRate / 10; }, 5000)) << "nothing plays";
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(returned.done.load(), 4);
  for (const WAVEHDR& hdr : headers) EXPECT_EQ(hdr.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(PlayedSamples(h), 0u);
  // Written again after the reset, a header plays and comes back.
  ASSERT_EQ(waveOutWrite(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_TRUE(WaitFor([&] { return returned.done.load() == 5; }, 5000));
  EXPECT_GE(PlayedSamples(h), kRate - kRate / 50);
  for (WAVEHDR& hdr : headers) EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST(PulseServerProbe, AnAbsentServerIsReportedQuicklyAndNeverStarted) {
  const char* before = std::getenv("PULSE_SERVER");
  const std::string saved = before ? before : "";
  TempDir dir;
  setenv("PULSE_SERVER", ("unix:" + dir.File("no-such-socket")).c_str(), 1);
  const auto t0 = Clock::now();
  const bool answers = PulseWaveOut::ServerAnswers();
  const double ms = MsSince(t0);
  if (before)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
  EXPECT_FALSE(answers);
  EXPECT_LT(ms, 3000.0) << "the probe waited for a server that is not there";
}
