// Playback faster and slower than recorded: the clock runs at the speed with
// the sound (null wave device) and without it; the sound that plays at a
// movie time is the sound recorded at that time, at its own pitch.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/WYXAviAudio.h"
#include "engine/WYXMovieWnd.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MovieTestSupport.h"
#include "tests/support/MovieWndTestSupport.h"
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

// How the device's frames are stored, for the formats it is handed.
enum class PlayedKind { S16, S24, F32 };

// The first channel of what the device played, as values of -1 to 1.
std::vector<float> FirstChannel(const std::vector<BYTE>& bytes, PlayedKind kind, int channels) {
  const std::size_t width = kind == PlayedKind::S16 ? 2 : kind == PlayedKind::S24 ? 3 : 4;
  const std::size_t frame = width * static_cast<std::size_t>(channels);
  std::vector<float> out;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    const BYTE* q = bytes.data() + at;
    float v = 0;
    if (kind == PlayedKind::S16) {
      v = static_cast<float>(static_cast<std::int16_t>(q[0] | (q[1] << 8))) / 32768.0f;
    } else if (kind == PlayedKind::S24) {
      v = static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(q[0]) << 8 |
                                                       static_cast<std::uint32_t>(q[1]) << 16 |
                                                       static_cast<std::uint32_t>(q[2]) << 24)) /
          2147483648.0f;
    } else {
      std::memcpy(&v, q, sizeof v);
    }
    out.push_back(v);
  }
  return out;
}

// Where a tone of 0.6 starts in what was played and its pitch there.
Played AnalyseSamples(const std::vector<float>& pcm, double rate, float speed) {
  Played p;
  std::size_t onset = 0;
  while (onset < pcm.size() && std::abs(pcm[onset]) < 0.2f) ++onset;
  if (onset == pcm.size()) return p;
  p.toneAtMs = static_cast<double>(onset) * 1000.0 / rate * speed;
  const std::size_t from = onset + static_cast<std::size_t>(rate / 20);
  const std::size_t to = std::min(pcm.size(), from + static_cast<std::size_t>(rate / 5));
  int crossings = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  if (crossings > 1) p.toneHz = (crossings - 1) * rate / static_cast<double>(last - first);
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
  ASSERT_NE(m_wnd->GetAudio(), nullptr);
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
      EXPECT_EQ(m_wnd->GetAudio() != nullptr && m_wnd->GetAudio()->m_bStarted, movie == &withSound);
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
  EXPECT_EQ(MovieWndTestAccess::TickPeriod(*m_wnd), 10u);  // 40 ms frames: half of one at twice the speed
  ASSERT_TRUE(WaitFor([&] { return m_wnd->GetPosition() >= before + 1000; }));
  EXPECT_TRUE(m_wnd->GetAudio()->m_bStarted);
  EXPECT_EQ(m_wnd->GetAudio()->GetTempo(), 2.0f);
  // No pause was reported on the way.
  EXPECT_FALSE(m_parent->HasState(MOVIE_PAUSED));
  EXPECT_FALSE(m_wnd->SetPlaybackRate(5.0f));
  EXPECT_EQ(m_wnd->GetPlaybackRate(), 2.0f);
}

// Sound the device decodes (ADPCM, MP3) or takes in a format other than 8
// or 16-bit PCM: at a speed other than 1 it keeps its pitch too, and the
// tone is heard at the movie time it was recorded at.
TEST_F(PlaybackSpeed, EverySoundFormatKeepsItsPitchAndItsPlace) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not available";
  struct Case {
    const char* name;
    const char* codec;  // ffmpeg's audio options
    PlayedKind played;  // what the device is handed (decoded sound: 16-bit)
    int channels;
  };
  const Case cases[] = {
      {"mp3", "-c:a libmp3lame -ac 1", PlayedKind::S16, 1},
      {"ima-adpcm", "-c:a adpcm_ima_wav -ac 1", PlayedKind::S16, 1},
      {"ms-adpcm", "-c:a adpcm_ms -ac 2", PlayedKind::S16, 2},
      {"float", "-c:a pcm_f32le -ac 2", PlayedKind::F32, 2},
      {"pcm24", "-c:a pcm_s24le -ac 1", PlayedKind::S24, 1},
  };
  constexpr double kRate = 22050;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempMovie movie(std::string("format-") + c.name);
    // Silence, then from 1.5 s a 440 Hz tone; a still grey picture.
    const std::string cmd =
        std::string("ffmpeg -v error -y -f lavfi -i \"aevalsrc='if(gte(t,1.5),0.6*sin(2*PI*440*t),0)'") +
        ":s=22050:d=4\" -f lavfi -i color=c=gray:s=32x24:r=25:d=4 -c:v rawvideo -pix_fmt bgr24 " + c.codec + " " +
        movie.str() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::printf("ffmpeg cannot make the %s movie: skipped\n", c.name);
      continue;
    }
    ASSERT_TRUE(m_wnd->Open(movie.c_str()));
    ASSERT_NE(m_wnd->GetAudio(), nullptr);
    const Played atOne = AnalyseSamples(FirstChannel(PlayUntil(1.0f, 2200), c.played, c.channels), kRate, 1.0f);
    ASSERT_GE(atOne.toneAtMs, 0) << "no tone played at speed 1";
    EXPECT_NEAR(atOne.toneHz, kToneHz, kToneHz * 0.03);
    for (float speed : {1.5f, 2.0f}) {
      const Played p = AnalyseSamples(FirstChannel(PlayUntil(speed, 2200), c.played, c.channels), kRate, speed);
      ASSERT_GE(p.toneAtMs, 0) << "no tone played at " << speed;
      EXPECT_NEAR(p.toneAtMs, atOne.toneAtMs, 20.0) << speed;
      EXPECT_NEAR(p.toneHz, kToneHz, kToneHz * 0.03) << "pitch changed at " << speed;
    }
  }
}
