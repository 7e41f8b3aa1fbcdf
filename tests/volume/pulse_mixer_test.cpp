// The PulseAudio mixer against the private sound server of the test run
// (tools/test-env): the wave output's volume and mute are the default
// output's, changes go both ways, and closing puts back what was found.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/MixerBackend.h"
#include "platform/mixer/PulseMixer.h"
#include "platform/sound/SoundServer.h"
#include "tests/support/EventLoopTestSupport.h"
#include "tests/support/TempDir.h"
#include "volume/CVolumeCtrlDlg.h"
#include "volume/WYXAudioMixerButton.h"
#include "volume/WYXAudioMixerLines.h"
#include "volume/WYXAudioMixerSlider.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
  }
  return out;
}

// An output's volume as pactl reports it (the loudest channel), or -1.
long SinkVolumeOf(const std::string& sink) {
  std::string out = Shell("pactl get-sink-volume " + sink);
  out = out.substr(0, out.find("balance"));
  static const std::regex number(R"(:\s*(\d+)\s*/)");
  long loudest = -1;
  for (std::sregex_iterator it(out.begin(), out.end(), number), end; it != end; ++it)
    loudest = std::max(loudest, std::stol((*it)[1]));
  return loudest;
}

bool SinkMutedOf(const std::string& sink) {
  return Shell("pactl get-sink-mute " + sink).find("yes") != std::string::npos;
}

// The default output's.
long SinkVolume() { return SinkVolumeOf("@DEFAULT_SINK@"); }
bool SinkMuted() { return SinkMutedOf("@DEFAULT_SINK@"); }

void SetSinkOf(const std::string& sink, const std::string& volume, bool mute) {
  Shell("pactl set-sink-volume " + sink + " " + volume);
  Shell("pactl set-sink-mute " + sink + (mute ? " 1" : " 0"));
}

void SetSink(const std::string& volume, bool mute) { SetSinkOf("@DEFAULT_SINK@", volume, mute); }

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
    EXPECT_TRUE(Eventually([&] { return dlg.m_wndVolume->GetMixerPos() == 16384; }));
    EXPECT_TRUE(Eventually([&] { return dlg.m_wndMute->isChecked(); }));
    // And the other way: the check box reaches the server.
    dlg.m_wndMute->click();
    EXPECT_FALSE(SinkMuted());
  }
  SetSink("50%", false);
}

// The private server with more outputs than its own: null sinks loaded for
// one test, the default put back to the run's sink and the sinks unloaded
// afterwards.
class PulseOutputsTest : public PulseMixerTest {
 protected:
  void TearDown() override {
    if (!IsSkipped()) {
      Shell("pactl set-default-sink " + std::string(std::getenv("QUORVIX_TEST_SOUND_SINK")));
      for (const std::string& module : m_modules) Shell("pactl unload-module " + module);
    }
    PulseMixerTest::TearDown();
  }
  // Loads a null sink of that many channels at volume 50 %, unmuted.
  void LoadSink(const std::string& name, int channels) {
    std::string module = Shell("pactl load-module module-null-sink sink_name=" + name +
                               " channels=" + std::to_string(channels) + " rate=22050");
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    ASSERT_FALSE(module.empty()) << "the server did not load a sink";
    m_modules.push_back(module);
    SetSinkOf(name, "50%", false);
  }
  void UnloadSink(std::size_t index) { Shell("pactl unload-module " + m_modules.at(index)); }
  static void SetDefault(const std::string& name) { Shell("pactl set-default-sink " + name); }
  // The volume the mixer reads now (-1 when it cannot).
  long Read() {
    DWORD volume = 0;
    return m_lines.GetValue(&volume, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME) ? static_cast<long>(volume) : -1;
  }

  std::vector<std::string> m_modules;
};

// Start on one output, change the volume, switch to another output and change
// it there too, quit: the first output gets back what it had, the second
// keeps what it has. Volumes above 100 % (read and stepped as 100 %) go back
// whole. An output that is gone by then gets nothing, nor does the default.
TEST_F(PulseOutputsTest, TheVolumeFoundGoesBackToTheOutputItWasReadFrom) {
  const std::string first = std::getenv("QUORVIX_TEST_SOUND_SINK");
  struct Case {
    const char* firstVolume;
    int channels;  // of the output switched to
  } cases[] = {{"50%", 2}, {"120%", 2}, {"150%", 6}, {"30%", 1}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string other = "quorvix_other" + std::to_string(n++);
    LoadSink(other, c.channels);
    SetSinkOf(other, "30%", false);
    const long otherFound = SinkVolumeOf(other);
    SetSinkOf(first, c.firstVolume, false);
    const long firstFound = SinkVolumeOf(first);
    OpenLikeTheFrame();
    EXPECT_EQ(Read(), std::min(firstFound, 65536L)) << c.firstVolume;
    ASSERT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
    ASSERT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
    SetDefault(other);
    EXPECT_TRUE(Eventually([&] { return Read() == otherFound; }));
    ASSERT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
    const long otherStepped = SinkVolumeOf(other);
    EXPECT_EQ(otherStepped, otherFound - 2622);
    EXPECT_TRUE(m_lines.Close());
    EXPECT_EQ(SinkVolumeOf(first), firstFound) << c.firstVolume;
    EXPECT_FALSE(SinkMutedOf(first)) << c.firstVolume;
    EXPECT_EQ(SinkVolumeOf(other), otherStepped) << c.firstVolume << ", the output switched to keeps its own";
    EXPECT_FALSE(SinkMutedOf(other)) << c.firstVolume;
    SetDefault(first);
    UnloadSink(m_modules.size() - 1);
    m_modules.pop_back();
  }

  // Started on an output that is unplugged before the end.
  LoadSink("quorvix_usb", 2);
  SetSinkOf("quorvix_usb", "80%", false);
  SetDefault("quorvix_usb");
  SetSinkOf(first, "50%", false);
  OpenLikeTheFrame();
  EXPECT_TRUE(Eventually([&] { return Read() == SinkVolumeOf("quorvix_usb"); }));
  ASSERT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  ASSERT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  UnloadSink(m_modules.size() - 1);
  m_modules.pop_back();
  EXPECT_TRUE(Eventually([&] { return Read() == 32768L; }));  // the server fell back to the first
  EXPECT_TRUE(m_lines.Close());
  EXPECT_EQ(SinkVolumeOf(first), 32768) << "what was read from the gone output went nowhere";
  EXPECT_FALSE(SinkMutedOf(first));
}

// The pop-up's slider on a stereo output, then on a 5.1 one and back: it
// shows each one's volume and the user's moves reach it.
TEST_F(PulseOutputsTest, ThePopupFollowsANewDefaultWithOtherChannels) {
  LoadSink("quorvix_stereo", 2);
  LoadSink("quorvix_surround", 6);
  SetDefault("quorvix_stereo");
  QMainWindow main;
  main.setCentralWidget(new QWidget);
  {
    CVolumeCtrlDlg dlg(&main);
    ASSERT_TRUE(dlg.Create());
    WYXAudioMixerSlider& slider = *dlg.m_wndVolume;
    ASSERT_TRUE(slider.isEnabled());
    EXPECT_TRUE(Eventually([&] { return slider.GetMixerPos() == 32768; }));
    const struct {
      const char* sink;
      const char* volume;
      int pos;
    } steps[] = {
        {"quorvix_surround", "25%", 16384}, {"quorvix_stereo", "75%", 49152}, {"quorvix_surround", "50%", 32768}};
    for (const auto& step : steps) {
      SetSinkOf(step.sink, step.volume, false);
      SetDefault(step.sink);
      EXPECT_TRUE(Eventually([&] { return slider.GetMixerPos() == step.pos; }));
      EXPECT_TRUE(slider.isEnabled());
      slider.triggerAction(QAbstractSlider::SliderSingleStepSub);  // one step louder
      EXPECT_TRUE(Eventually([&] { return SinkVolumeOf(step.sink) == step.pos + 1024L; }));
      EXPECT_EQ(slider.GetMixerPos(), step.pos + 1024) << step.sink;
    }
  }
}

// A listening socket that takes connections and never says a word: a sound
// server that hangs.
class SilentServer {
 public:
  SilentServer() {
    m_path = m_dir.File("native");
    m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", m_path.c_str());
    m_bListening =
        m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(m_fd, 16) == 0;
  }
  ~SilentServer() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Listening() const { return m_bListening; }
  std::string Address() const { return "unix:" + m_path; }

 private:
  TempDir m_dir;
  std::string m_path;
  int m_fd = -1;
  bool m_bListening = false;
};

// Longer than a bounded wait could last on a loaded machine, far shorter than
// libpulse's own 30 s per request.
constexpr auto kHangCheck = std::chrono::seconds(12);

TEST_F(PulseMixerTest, AServerThatNeverAnswersGivesNoMixerSoon) {
  SilentServer server;
  ASSERT_TRUE(server.Listening());
  const std::string previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  auto open = std::async(std::launch::async, [] {
    HMIXER h = nullptr;
    const MMRESULT r = mixerOpen(&h, 0, 0, 0, 0);
    if (r == MMSYSERR_NOERROR) mixerClose(h);
    return r;
  });
  const bool bReturned = open.wait_for(kHangCheck) == std::future_status::ready;
  const MMRESULT result = open.get();
  setenv("PULSE_SERVER", previous.c_str(), 1);
  EXPECT_TRUE(bReturned) << "mixerOpen waited on a silent server";
  EXPECT_NE(result, MMSYSERR_NOERROR);
}

// The server answers at first, then hangs (here: stopped). A step waits a
// bounded time and fails; from then on there is no mixer, and neither reading
// nor closing waits again.
TEST_F(PulseMixerTest, AServerThatStopsAnsweringIsGivenUp) {
  std::ifstream pidFile(std::string(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "") +
                        "/pulse/pid");
  pid_t server = 0;
  if (!(pidFile >> server) || server <= 0) GTEST_SKIP() << "the private server's pid file is not there";
  OpenLikeTheFrame();
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  auto step =
      std::async(std::launch::async, [this] { return m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME); });
  const bool bReturned = step.wait_for(kHangCheck) == std::future_status::ready;
  EXPECT_FALSE(step.get());
  EXPECT_TRUE(bReturned) << "the step waited on a stopped server";
  DWORD value = 0;
  auto later = std::async(std::launch::async, [&] {
    const bool bRead = m_lines.GetValue(&value, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE);
    const bool bStepped = m_lines.Step(true, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME);
    m_lines.Close();
    return bRead || bStepped;
  });
  const bool bLaterReturned = later.wait_for(kHangCheck) == std::future_status::ready;
  EXPECT_FALSE(later.get()) << "no mixer after it stopped answering";
  EXPECT_TRUE(bLaterReturned) << "reading and closing waited again";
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
    EXPECT_TRUE(Eventually([&] { return dlg.m_wndMute->isChecked(); }));
  }
  SetSink("50%", false);
}

// Threads of this process with that name (as /proc shows them).
int ThreadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// The card goes away under an open mixer (here the sound server behind
// ALSA's pulse plugin ends, which ALSA reports as an unplugged card does):
// its watcher stops instead of spinning on a descriptor that reports an error
// for good, and the mixer reads as closed.
TEST_F(AlsaMixerTest, AGoneCardIsNoLongerWatched) {
  TempDir dir;
  const std::string env = "HOME=" + dir.Path() + " XDG_RUNTIME_DIR=" + dir.Path() + " ";
  Shell(env +
        "pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes "
        "--load='module-null-sink sink_name=card rate=22050 channels=2' "
        "--load='module-native-protocol-unix auth-anonymous=1'");
  const std::string address = "unix:" + dir.File("pulse/native");
  pid_t server = 0;
  for (int i = 0; i < 100 && server <= 0; ++i) {
    std::ifstream pidFile(dir.File("pulse/pid"));
    if (!(pidFile >> server) || Shell("PULSE_SERVER=" + address + " pactl info").empty()) {
      server = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_GT(server, 0) << "no second sound server";
  struct End {
    pid_t pid;
    ~End() { kill(pid, SIGKILL); }
  } end{server};
  const std::string previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", address.c_str(), 1);
  HMIXER h = nullptr;
  const MMRESULT opened = mixerOpen(&h, 0, 0, 0, 0);
  setenv("PULSE_SERVER", previous.c_str(), 1);
  if (opened != MMSYSERR_NOERROR) GTEST_SKIP() << "no ALSA mixer reaches the second server";
  EXPECT_EQ(ThreadsNamed(kAlsaMixerThreadName), 1);
  DWORD value = 0;
  MIXERCONTROLDETAILS d;
  d.dwControlID = kAlsaVolumeControlId;
  d.cChannels = 1;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = &value;
  EXPECT_EQ(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);

  kill(server, SIGKILL);
  EXPECT_TRUE(Eventually([] { return ThreadsNamed(kAlsaMixerThreadName) == 0; })) << "the watcher goes on";
  EXPECT_NE(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR)
      << "a gone card still reads";
  EXPECT_NE(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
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
