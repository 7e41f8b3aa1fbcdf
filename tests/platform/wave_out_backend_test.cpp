// The wave output dispatcher takes its devices from the back end of the
// selected sound server, and answers for a server without one instead of
// reaching for a device that is not there.
#include <gtest/gtest.h>

#include "platform/sound/NullWaveOut.h"
#include "platform/sound/SoundServer.h"
#include "platform/sound/WaveOut.h"
#include "platform/sound/WaveOutBackend.h"

namespace {

WAVEFORMATEX Pcm8Mono() { return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}; }

class WaveOutBackendTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SelectNullWaveOut();  // registers the null back end again
    SelectSoundServer(m_selected);
  }
  SoundServer m_selected = SelectedSoundServer();
};

TEST_F(WaveOutBackendTest, AServerWithoutBackEndHasNoDriver) {
  RegisterWaveOutBackend(SoundServer::Null, nullptr);
  SelectSoundServer(SoundServer::Null);
  const WAVEFORMATEX f = Pcm8Mono();
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
  HWAVEOUT hwo = reinterpret_cast<HWAVEOUT>(1);
  EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(hwo, nullptr);
}

TEST_F(WaveOutBackendTest, TheSelectedServersDeviceIsOpenedAndClosed) {
  SelectNullWaveOut();
  ASSERT_NE(FindWaveOutBackend(SoundServer::Null), nullptr);
  EXPECT_NE(FindWaveOutBackend(SoundServer::Alsa), nullptr);
  const WAVEFORMATEX f = Pcm8Mono();
  HWAVEOUT hwo = nullptr;
  ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(OpenNullWaveOutCount(), 1);
  EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
  EXPECT_EQ(OpenNullWaveOutCount(), 0);
  EXPECT_EQ(waveOutClose(hwo), MMSYSERR_INVALHANDLE);
}

}  // namespace
