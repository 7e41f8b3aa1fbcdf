// The PulseAudio mixer against the private sound server of the test run
// (tools/test-env): the wave output's volume and mute are the default
// output's, changes go both ways, and closing puts back what was found.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/MixerBackend.h"
#include "platform/mixer/PulseMixer.h"
#include "platform/sound/SoundServer.h"
#include "volume/CVolumeCtrlDlg.h"
#include "volume/WYXAudioMixerButton.h"
#include "volume/WYXAudioMixerLines.h"
#include "volume/WYXAudioMixerSlider.h"

namespace {

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
  }
  return out;
}

// The default output's volume as pactl reports it (the first channel), or -1.
long SinkVolume() {
  const std::string out = Run("pactl get-sink-volume @DEFAULT_SINK@");
  std::smatch m;
  static const std::regex number(R"(:\s*(\d+)\s*/)");
  return std::regex_search(out, m, number) ? std::stol(m[1]) : -1;
}

bool SinkMuted() { return Run("pactl get-sink-mute @DEFAULT_SINK@").find("yes") != std::string::npos; }

void SetSink(const std::string& volume, bool mute) {
  Run("pactl set-sink-volume @DEFAULT_SINK@ " + volume);
  Run(std::string("pactl set-sink-mute @DEFAULT_SINK@ ") + (mute ? "1" : "0"));
}

QApplication* App() {
  static int argc = 1;
  static char name[] = "volume_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
  return static_cast<QApplication*>(app);
}

class PulseMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVIX_TEST_SOUND_SINK") || !SoundServerAnswers())
      GTEST_SKIP() << "no private PulseAudio server (run through ./test.sh or ctest-env.sh)";
    App();
    // The null sound server stands in for whatever this run selected; its
    // mixer is the real server's here.
    RegisterMixerBackend(SoundServer::Null, &PulseMixerBackend());
    SelectSoundServer(SoundServer::Null);
    // Left as found for the tests that listen to the sink.
    m_nFoundVolume = SinkVolume();
    m_bFoundMute = SinkMuted();
    SetSink("50%", false);
  }
  void TearDown() override {
    m_lines.Close();
    RegisterMixerBackend(SoundServer::Null, nullptr);
    SelectSoundServer(m_selected);
    if (m_nFoundVolume >= 0) SetSink(std::to_string(m_nFoundVolume), m_bFoundMute);
  }
  SoundServer m_selected = SelectedSoundServer();
  void OpenLikeTheFrame() {
    ASSERT_TRUE(m_lines.Open(nullptr, 0));
    ASSERT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
    ASSERT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
    ASSERT_TRUE(m_lines.SetStepCount(25));
  }

  WYXAudioMixerLines m_lines;
  long m_nFoundVolume = -1;
  bool m_bFoundMute = false;
};

TEST_F(PulseMixerTest, ReadsTheDefaultOutput) {
  OpenLikeTheFrame();
  DWORD lo = 1, hi = 0, volume = 0, mute = 1;
  ASSERT_TRUE(m_lines.GetRange(&lo, &hi, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 65536u) << "100 %";
  ASSERT_TRUE(m_lines.GetValue(&volume, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(static_cast<long>(volume), SinkVolume());
  ASSERT_TRUE(m_lines.GetValue(&mute, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_EQ(mute, 0u);
}

TEST_F(PulseMixerTest, StepMuteAndRestoreRoundTrip) {
  OpenLikeTheFrame();
  const long before = SinkVolume();
  ASSERT_EQ(before, 32768);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(SinkVolume(), 32768 - 3 * 2622);  // (65536 - 0) / 25 + 1
  DWORD volume = 0;
  ASSERT_TRUE(m_lines.GetValue(&volume, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(volume, 32768u - 3 * 2622) << "read back at once";
  EXPECT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_TRUE(SinkMuted());
  EXPECT_TRUE(m_lines.Step(true, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_TRUE(m_lines.Close());
  EXPECT_EQ(SinkVolume(), before);
  EXPECT_FALSE(SinkMuted());
}

TEST_F(PulseMixerTest, AnOutsideChangeMovesThePopup) {
  QMainWindow main;
  main.setCentralWidget(new QWidget);
  {
    CVolumeCtrlDlg dlg(&main);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.m_wndVolume->isEnabled());
    ASSERT_TRUE(dlg.m_wndMute->isEnabled());
    EXPECT_EQ(dlg.m_wndVolume->GetMixerPos(), 32768);
    // Another program (the desktop's applet, here pactl) turns it down and mutes.
    SetSink("25%", true);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.m_wndVolume->GetMixerPos(), 16384, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.m_wndMute->isChecked(), 10000);
    // And the other way: the check box reaches the server.
    dlg.m_wndMute->click();
    EXPECT_FALSE(SinkMuted());
  }
  SetSink("50%", false);
}

}  // namespace

namespace {

// ALSA's simple mixer, reached here through the pulse plugin that the test
// run's ALSA configuration puts behind "default": its Master element stands
// for the same output.
class AlsaMixerTest : public PulseMixerTest {
 protected:
  void SetUp() override {
    PulseMixerTest::SetUp();
    if (IsSkipped()) return;
    RegisterMixerBackend(SoundServer::Null, &AlsaMixerBackend());
  }
};

TEST_F(AlsaMixerTest, StepsMutesAndFollowsTheElement) {
  HMIXER h = nullptr;
  if (mixerOpen(&h, 0, 0, 0, 0) != MMSYSERR_NOERROR) GTEST_SKIP() << "no ALSA mixer reaches the test server";
  mixerClose(h);
  OpenLikeTheFrame();
  DWORD lo = 1, hi = 0, volume = 0, mute = 1;
  ASSERT_TRUE(m_lines.GetRange(&lo, &hi, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(lo, 0u);
  EXPECT_GT(hi, 25u);
  ASSERT_TRUE(m_lines.GetValue(&volume, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_NEAR(static_cast<double>(volume) / hi, 0.5, 0.02);
  ASSERT_TRUE(m_lines.GetValue(&mute, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_EQ(mute, 0u) << "the playback switch is on";
  EXPECT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_LT(SinkVolume(), 32768 - 1000);
  EXPECT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_TRUE(SinkMuted()) << "mute is the switch turned off";
  EXPECT_TRUE(m_lines.Close());
  EXPECT_NEAR(SinkVolume(), 32768, 700);
  EXPECT_FALSE(SinkMuted());
}

TEST_F(AlsaMixerTest, AnOutsideChangeArrivesAsAMessage) {
  QMainWindow main;
  main.setCentralWidget(new QWidget);
  {
    CVolumeCtrlDlg dlg(&main);
    ASSERT_TRUE(dlg.Create());
    if (!dlg.m_wndMute->isEnabled()) GTEST_SKIP() << "no ALSA mixer reaches the test server";
    SetSink("50%", true);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.m_wndMute->isChecked(), 10000);
  }
  SetSink("50%", false);
}

// With a server answering, the desktop's mixer is the server's.
TEST_F(PulseMixerTest, TheSystemMixerIsTheServersWhenOneAnswers) {
  SelectDefaultSoundServer();
  ASSERT_EQ(SelectedSoundServer(), SoundServer::Pulse);
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  ASSERT_TRUE(m_lines.Open(nullptr, 0));
  ASSERT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
  DWORD lo = 0, hi = 0;
  ASSERT_TRUE(m_lines.GetRange(&lo, &hi, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(hi, 65536u);
}

}  // namespace
