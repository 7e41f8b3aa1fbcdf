// Playback faster and slower than recorded: the clock runs at the speed with
// the sound (null wave device) and without it; the sound that plays at a
// movie time is the sound recorded at that time, at its own pitch.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <memory>

#include "audio/WYXAviAudio.h"
#include "engine/WYXMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"

using namespace moviefixtures;

namespace {

constexpr DWORD kSoundRate = 8000;
constexpr int kToneMs = 1500;  // where the tone starts in the recording
constexpr double kToneHz = 440.0;

// 4 s of 8-bit sound: silence, then from kToneMs a 440 Hz tone; and 4 s of
// 25 fps video.
bool WriteToneMovie(const std::string& path) {
  AviWriter w;
  ScreenEncoder enc(16, 12, 32);
  const int video = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 12, 32, 25));
  const int sound = w.AddStream(AviStreamSpec::Pcm(1, kSoundRate, 8));
  std::vector<std::uint8_t> picture(enc.ImageBytes(), 0x40);
  for (int i = 0; i < 100; ++i) {
    w.AddFrame(video, enc.EncodeKey(picture.data()), true);
    std::vector<BYTE> pcm(kSoundRate / 25);
    for (std::size_t k = 0; k < pcm.size(); ++k) {
      const double t = (static_cast<double>(i) * pcm.size() + k) / kSoundRate;
      pcm[k] = t * 1000 < kToneMs ? 0x80 : static_cast<BYTE>(128 + std::lround(90 * std::sin(2 * M_PI * kToneHz * t)));
    }
    w.AddSound(sound, pcm);
  }
  return w.Write(path);
}

struct Played {
  double toneAtMs = -1;  // movie time of the tone's start: played samples x speed
  double toneHz = 0;     // its pitch as played
};

// Where the tone starts in what the device played, and its pitch there.
Played Analyse(const std::vector<BYTE>& pcm, float speed) {
  Played p;
  std::size_t onset = 0;
  while (onset < pcm.size() && std::abs(static_cast<int>(pcm[onset]) - 128) < 20) ++onset;
  if (onset == pcm.size()) return p;
  p.toneAtMs = static_cast<double>(onset) * 1000.0 / kSoundRate * speed;
  // Rising crossings of the middle over 200 ms from 50 ms after the onset.
  const std::size_t from = onset + kSoundRate / 20, to = std::min(pcm.size(), from + kSoundRate / 5);
  int crossings = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (pcm[i - 1] < 128 && pcm[i] >= 128) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  if (crossings > 1) p.toneHz = (crossings - 1) * static_cast<double>(kSoundRate) / static_cast<double>(last - first);
  return p;
}

class PlaybackSpeed : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    SetNullWaveOutOptions(NullWaveOutOptions{});
    m_parent = std::make_unique<NotifyRecorder>();
    m_parent->resize(200, 200);
    m_wnd = new WYXMovieWnd(m_parent.get());
    m_wnd->SetOptions(MOVIE_OPT_NOTIFY_STATE);
    m_wnd->CreateMovieWindow(m_parent.get());
  }
  void TearDown() override {
    m_wnd->Close();
    m_parent.reset();
    TakeNullWaveOutPlayed();
  }
  // Plays from the start at `speed` until the clock has passed `untilMs`;
  // what the device played meanwhile.
  std::vector<BYTE> PlayUntil(float speed, int untilMs) {
    EXPECT_TRUE(m_wnd->SetPlaybackRate(speed));
    TakeNullWaveOutPlayed();
    m_wnd->Play();
    EXPECT_TRUE(WaitFor([&] { return m_wnd->GetPosition() >= untilMs; }, 20000));
    m_wnd->Stop(true, true);
    return TakeNullWaveOutPlayed();
  }
  std::unique_ptr<NotifyRecorder> m_parent;
  WYXMovieWnd* m_wnd = nullptr;
};

}  // namespace

TEST_F(PlaybackSpeed, TheSoundAtAMovieTimeIsTheRecordedSoundAtItsOwnPitch) {
  TempMovie movie("tone");
  ASSERT_TRUE(WriteToneMovie(movie.str()));
  ASSERT_TRUE(m_wnd->Open(movie.c_str()));
  ASSERT_NE(m_wnd->m_pAudio, nullptr);
  const Played atOne = Analyse(PlayUntil(1.0f, 2200), 1.0f);
  ASSERT_GE(atOne.toneAtMs, 0) << "no tone played at speed 1";
  EXPECT_NEAR(atOne.toneHz, kToneHz, kToneHz * 0.03);
  for (float speed : {1.5f, 2.0f, 0.75f}) {
    const Played p = Analyse(PlayUntil(speed, 2200), speed);
    ASSERT_GE(p.toneAtMs, 0) << "no tone played at " << speed;
    // The clock counts played sound times the speed: the tone comes at the
    // movie time it was recorded at, as at speed 1.
    EXPECT_NEAR(p.toneAtMs, atOne.toneAtMs, 20.0) << speed;
    EXPECT_NEAR(p.toneHz, kToneHz, kToneHz * 0.03) << "pitch changed at " << speed;
  }
}

TEST_F(PlaybackSpeed, TheClockRunsAtTheSpeedWithAndWithoutSound) {
  TempMovie withSound("clock-sound");
  TempMovie silent("clock-silent");
  ASSERT_TRUE(WriteMovie(withSound.str(), MovieSpec{.rate = 25, .frames = 250, .soundMs = 10000}));
  ASSERT_TRUE(WriteMovie(silent.str(), MovieSpec{.rate = 25, .frames = 250}));
  for (const TempMovie* movie : {&withSound, &silent}) {
    for (float speed : {2.0f, 0.5f}) {
      ASSERT_TRUE(m_wnd->Open(movie->c_str()));
      ASSERT_TRUE(m_wnd->SetPlaybackRate(speed));
      m_wnd->Play();
      ASSERT_TRUE(WaitFor([&] { return m_wnd->GetPosition() >= 200; }));
      // Movie time over real time, between two readings a second apart.
      QElapsedTimer t;
      t.start();
      const int from = m_wnd->GetPosition();
      PumpEvents(1000);
      const int to = m_wnd->GetPosition();
      const double ratio = (to - from) / static_cast<double>(t.elapsed());
      EXPECT_NEAR(ratio, speed, speed * 0.15) << movie->str() << " at " << speed;
      EXPECT_EQ(m_wnd->m_pAudio != nullptr && m_wnd->m_pAudio->m_bStarted, movie == &withSound);
      m_wnd->Stop(false, true);
    }
  }
}

TEST_F(PlaybackSpeed, AChangeWhilePlayingGoesOnPlayingFromWhereItWas) {
  TempMovie movie("change");
  ASSERT_TRUE(WriteMovie(movie.str(), MovieSpec{.rate = 25, .frames = 250, .soundMs = 10000}));
  ASSERT_TRUE(m_wnd->Open(movie.c_str()));
  m_wnd->Play();
  ASSERT_TRUE(WaitFor([&] { return m_wnd->GetPosition() >= 500; }));
  m_parent->Clear();
  const int before = m_wnd->GetPosition();
  ASSERT_TRUE(m_wnd->SetPlaybackRate(2.0f));
  EXPECT_EQ(m_wnd->GetState(), MOVIE_PLAYING);
  EXPECT_EQ(m_wnd->m_nTickPeriod, 10u);  // 40 ms frames: half of one at twice the speed
  ASSERT_TRUE(WaitFor([&] { return m_wnd->GetPosition() >= before + 1000; }));
  EXPECT_TRUE(m_wnd->m_pAudio->m_bStarted);
  EXPECT_EQ(m_wnd->m_pAudio->GetTempo(), 2.0f);
  // No pause was reported on the way.
  EXPECT_FALSE(m_parent->HasState(MOVIE_PAUSED));
  EXPECT_FALSE(m_wnd->SetPlaybackRate(5.0f));
  EXPECT_EQ(m_wnd->GetPlaybackRate(), 2.0f);
}
