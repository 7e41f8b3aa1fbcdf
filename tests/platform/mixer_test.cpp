// The mixer calls over the in-memory back end: lookups by destination,
// source and type, the one-channel rule, and change messages reaching every
// handle's window.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mixer/MemoryMixer.h"
#include "platform/mixer/Mixer.h"
#include "platform/mixer/MixerBackend.h"
#include "platform/sound/SoundServer.h"

namespace {

// One posted mixer message. The defaulted == lets a whole vector of messages be compared in one
// EXPECT_EQ.
struct Message {
  UINT msg;
  HMIXER h;
  DWORD id;
  bool operator==(const Message&) const = default;
};

// Acts as a callback window. The mixer may call PostMixerMessage from another thread, so the mutex
// guards the list.
class RecordingWindow : public MixerCallbackWindow {
 public:
  void PostMixerMessage(UINT uMsg, HMIXER hMixer, DWORD dwControlId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({uMsg, hMixer, dwControlId});
  }
  // Returns everything posted since the last Take and leaves the list empty, so each check sees
  // only the messages from the steps after it.
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_messages, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<Message> m_messages;
};

// One card with a speakers destination and one stereo wave-out source. The source has two
// controls: id 5 with channel values 100 and 300, and id 6, a uniform mute with maximum 1. The
// name is longer than the caps name field, so it must be cut.
MemoryMixerDevice Card() {
  MemoryMixerDevice d;
  d.name = "Card with a rather long product name that does not fit";
  MemoryMixerLine speakers;
  speakers.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  MemoryMixerLine wave;
  wave.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  wave.channels = 2;
  MemoryMixerControl volume;
  volume.id = 5;
  volume.values = {100, 300};
  MemoryMixerControl mute;
  mute.id = 6;
  mute.type = MIXERCONTROL_CONTROLTYPE_MUTE;
  mute.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  mute.maximum = 1;
  mute.values = {0};
  wave.controls = {volume, mute};
  speakers.sources = {wave};
  d.destinations = {speakers};
  return d;
}

// Asks for values.size() channels, one DWORD each, written into values. The caller picks the
// channel count, which the one-channel test varies.
MMRESULT Read(HMIXER h, DWORD id, std::vector<DWORD>& values) {
  MIXERCONTROLDETAILS d;
  d.dwControlID = id;
  d.cChannels = static_cast<DWORD>(values.size());
  d.cbDetails = sizeof(DWORD);
  d.paDetails = values.data();
  return mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_OBJECTF_HMIXER);
}

// Takes the vector by value so callers can pass a braced list; it lives until the call returns.
MMRESULT Write(HMIXER h, DWORD id, std::vector<DWORD> values) {
  MIXERCONTROLDETAILS d;
  d.dwControlID = id;
  d.cChannels = static_cast<DWORD>(values.size());
  d.cbDetails = sizeof(DWORD);
  d.paDetails = values.data();
  return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_OBJECTF_HMIXER);
}

// m_selected is set before SetUp runs, so it holds the server selected before SelectMemoryMixer.
// TearDown restores it for the next test.
class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { SelectMemoryMixer({Card()}); }
  void TearDown() override { SelectSoundServer(m_selected); }
  SoundServer m_selected = SelectedSoundServer();
};

TEST_F(MixerTest, LinesAndControlsAsTheCardDescribesThem) {
  HMIXER h = nullptr;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  MIXERCAPS caps;
  ASSERT_EQ(mixerGetDevCaps(reinterpret_cast<UINT_PTR>(h), &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.cDestinations, 1u);
  // 31 characters plus the terminating null fill the name field.
  EXPECT_EQ(std::string(caps.szPname).size(), 31u) << "cut to fit";
  MIXERLINE dest;
  dest.dwDestination = 0;
  ASSERT_EQ(
      mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(h), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
      0u);
  EXPECT_EQ(dest.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(dest.cConnections, 1u);
  MIXERLINE src;
  src.dwDestination = 0;
  src.dwSource = 0;
  ASSERT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(h), &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
            0u);
  EXPECT_EQ(src.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  EXPECT_EQ(src.cChannels, 2u);
  EXPECT_EQ(src.cControls, 2u);
  // This destination has only source 0, so the lookup of source 1 must fail.
  src.dwSource = 1;
  EXPECT_NE(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(h), &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
            0u);

  MIXERCONTROL control;
  MIXERLINECONTROLS lc;
  lc.dwLineID = 0;  // the wave line's numbered id (destination 0, source 0)
  lc.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
  lc.cControls = 1;
  lc.cbmxctrl = sizeof(control);
  lc.pamxctrl = &control;
  ASSERT_EQ(mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(h), &lc,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
            0u);
  EXPECT_EQ(control.dwControlID, 6u);
  EXPECT_TRUE(control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM);
  // The wave line has no bass control, so the lookup by type reports MIXERR_INVALCONTROL rather
  // than returning another control.
  lc.dwControlType = MIXERCONTROL_CONTROLTYPE_BASS;
  EXPECT_EQ(mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(h), &lc,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MIXERR_INVALCONTROL);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
  // A second close of the same handle is refused, not treated as success.
  EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(MixerTest, OneChannelReadsTheLoudestAndWritesAll) {
  HMIXER h = nullptr;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  std::vector<DWORD> one(1), two(2), three(3);
  // Reading the two-channel control into one value gives the larger channel: 300 of {100, 300}.
  ASSERT_EQ(Read(h, 5, one), 0u);
  EXPECT_EQ(one[0], 300u);
  ASSERT_EQ(Read(h, 5, two), 0u);
  EXPECT_EQ(two, (std::vector<DWORD>{100, 300}));
  // Asking for more channels than the line has is rejected.
  EXPECT_EQ(Read(h, 5, three), MMSYSERR_INVALPARAM);
  EXPECT_EQ(Read(h, 6, two), MMSYSERR_INVALPARAM) << "a uniform control has one value";
  // A single value is written to every channel, so 700 becomes {700, 700}.
  EXPECT_EQ(Write(h, 5, {700}), 0u);
  EXPECT_EQ(MemoryMixerValues(0, 5), (std::vector<DWORD>{700, 700}));
  // Each channel is clamped on its own: 70000 becomes 65535, and 5 stays 5.
  EXPECT_EQ(Write(h, 5, {70000, 5}), 0u);
  EXPECT_EQ(MemoryMixerValues(0, 5), (std::vector<DWORD>{65535, 5})) << "clamped to the bounds";
  // The mute's maximum is 1, so writing 9 stores 1.
  EXPECT_EQ(Write(h, 6, {9}), 0u);
  EXPECT_EQ(MemoryMixerValues(0, 6), std::vector<DWORD>{1});
  EXPECT_EQ(Read(h, 99, one), MIXERR_INVALCONTROL);
  mixerClose(h);
}

// Every handle opened with CALLBACK_WINDOW hears each change, whichever handle or outside setter
// made it. Each message carries the handle of the receiver, not the writer.
TEST_F(MixerTest, EveryHandleHearsEveryChange) {
  RecordingWindow a, b;
  HMIXER ha = nullptr, hb = nullptr, hSilent = nullptr;
  ASSERT_EQ(mixerOpen(&ha, 0, reinterpret_cast<DWORD_PTR>(&a), 0, CALLBACK_WINDOW), 0u);
  ASSERT_EQ(mixerOpen(&hb, 0, reinterpret_cast<DWORD_PTR>(&b), 0, CALLBACK_WINDOW), 0u);
  // hSilent passes b's address without CALLBACK_WINDOW, so b must still get only one copy of each
  // change.
  ASSERT_EQ(mixerOpen(&hSilent, 0, reinterpret_cast<DWORD_PTR>(&b), 0, 0), 0u) << "no CALLBACK_WINDOW: no messages";
  EXPECT_EQ(MemoryMixerOpenCount(), 1) << "one device behind all handles";
  EXPECT_EQ(Write(ha, 5, {1}), 0u);
  EXPECT_EQ(a.Take(), (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, ha, 5}}));
  EXPECT_EQ(b.Take(), (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, hb, 5}}));
  // SetMemoryMixerValues changes the card directly; b still hears it through hb.
  SetMemoryMixerValues(0, 6, {1});  // another program
  EXPECT_EQ(b.Take(), (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, hb, 6}}));
  EXPECT_EQ(mixerClose(hb), 0u);
  SetMemoryMixerValues(0, 6, {0});
  EXPECT_TRUE(b.Take().empty()) << "nothing after the close";
  // a heard both mute changes, the one before hb closed and the one after.
  EXPECT_EQ(a.Take().size(), 2u);
  UINT id = 9;
  // id starts at 9, so a call that left it untouched would fail the check.
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(ha), &id, MIXER_OBJECTF_HMIXER), 0u);
  EXPECT_EQ(id, 0u);
  mixerClose(ha);
  mixerClose(hSilent);
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
  // Once the last handle is closed, ha no longer resolves.
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(ha), &id, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
}

// Changes reported from another thread (as a sound server's are) while
// handles open and close: a window hears nothing once its close returned.
TEST_F(MixerTest, NoMessageAfterCloseWhileAnotherThreadReportsChanges) {
  // The reporter keeps writing control 5 from its own thread until stop is set, with channel 0
  // cycling through 1 to 999 and back to 0.
  std::atomic<bool> stop{false};
  std::thread reporter([&stop] {
    DWORD v = 0;
    while (!stop) SetMemoryMixerValues(0, 5, {++v % 1000, 0});
  });
  // Each round waits for a first message so that reports are known to reach the window, then
  // closes the handle. It drains what arrived before the close returned, yields to the reporter,
  // and expects nothing more. The 200 rounds repeat the race.
  for (int round = 0; round < 200; ++round) {
    RecordingWindow w;
    HMIXER h = nullptr;
    ASSERT_EQ(mixerOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&w), 0, CALLBACK_WINDOW), 0u);
    while (w.Take().empty()) std::this_thread::yield();
    ASSERT_EQ(mixerClose(h), 0u);
    // Messages posted before mixerClose returned are allowed; this call discards them.
    w.Take();
    std::this_thread::yield();
    EXPECT_TRUE(w.Take().empty()) << round;
  }
  stop = true;
  reporter.join();
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
}

TEST_F(MixerTest, AServerWithoutMixerHasNoDevices) {
  // With no mixer back end registered for the Null server, the mixer calls find no devices until
  // SelectMemoryMixer installs the card again.
  RegisterMixerBackend(SoundServer::Null, nullptr);
  EXPECT_EQ(mixerGetNumDevs(), 0u);
  // h starts non-null, so the check below shows that a failed open clears it.
  HMIXER h = reinterpret_cast<HMIXER>(1);
  EXPECT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NODRIVER);
  EXPECT_EQ(h, nullptr);
  SelectMemoryMixer({Card()});
  EXPECT_EQ(mixerGetNumDevs(), 1u);
  // The card list has one device, so index 1 is out of range.
  EXPECT_EQ(mixerOpen(&h, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
}

}  // namespace
