// The frame's mixer object on an in-memory sound card: finding the wave
// output's controls, stepping, muting, and leaving the card as it was found.
#include <gtest/gtest.h>

#include "platform/mixer/MemoryMixer.h"
#include "tests/support/MixerTestSupport.h"
#include "volume/WYXAudioMixerLines.h"

namespace {

// Every test starts on the default card. TearDown closes the object even after a failed assertion.
// Closing a closed object also returns true.
class MixerLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { SelectMemoryMixer({SoundCard()}); }
  void TearDown() override { m_lines.Close(); }

  // What the frame does at start-up.
  void OpenLikeTheFrame() {
    ASSERT_TRUE(m_lines.Open(nullptr, 0));
    ASSERT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
    ASSERT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
    ASSERT_TRUE(m_lines.SetStepCount(25));
  }
  // Returns 0, with a failed expectation, when the read fails.
  DWORD Volume() {
    DWORD v = 0;
    EXPECT_TRUE(m_lines.GetValue(&v, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
    return v;
  }

  WYXAudioMixerLines m_lines;
};

// Opening the same device again keeps the handle, step count and control ids, and does not open
// the card again. Opening device 1 closes device 0 first, which puts back the 30000 found there,
// and starts with default steps and no control ids.
TEST_F(MixerLinesTest, OpenTwiceKeepsTheSameDeviceAndAnotherRestoresTheFirst) {
  SelectMemoryMixer({SoundCard({30000, 30000}), SoundCard({100, 100})});
  OpenLikeTheFrame();
  const HMIXER first = m_lines.m_hMixer;
  EXPECT_TRUE(m_lines.SetValue(5000, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_TRUE(m_lines.Open(nullptr, 0));
  EXPECT_EQ(m_lines.m_hMixer, first);
  EXPECT_EQ(m_lines.m_nStepCount, 25u) << "nothing was reset";
  EXPECT_EQ(m_lines.m_pVolumeId[MIXER_SLOT_WAVEOUT], kWaveVolumeId);
  EXPECT_EQ(MemoryMixerOpenCount(), 1);

  EXPECT_TRUE(m_lines.Open(nullptr, 1));
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{30000, 30000})) << "restored when closed";
  EXPECT_EQ(m_lines.m_nStepCount, WYXAudioMixerLines::kDefaultStepCount);
  EXPECT_EQ(m_lines.m_pVolumeId[MIXER_SLOT_WAVEOUT], WYXAudioMixerLines::kNoControl);
  EXPECT_EQ(MemoryMixerOpenCount(), 1);
  EXPECT_FALSE(m_lines.Open(nullptr, 2)) << "no such device";
}

// The slot table has at least 12 entries, or one per source plus one when there are more sources.
// For example, 2 sources give 12 and 20 give 21. The mute id table matches the slot count.
TEST_F(MixerLinesTest, AtLeastTwelveSlots) {
  for (int sources : {0, 2, 14, 20}) {
    SelectMemoryMixer({SoundCard({1, 1}, 0, sources)});
    ASSERT_TRUE(m_lines.Open(nullptr, 0));
    EXPECT_EQ(m_lines.m_nSlots, static_cast<UINT>(std::max(12, sources + 1))) << sources;
    EXPECT_EQ(m_lines.m_pMuteId.size(), m_lines.m_nSlots);
    EXPECT_TRUE(m_lines.Close());
  }
}

// When destination 0 cannot be read, the open still succeeds but with no slots. Every lookup and
// step then fails.
TEST_F(MixerLinesTest, AFailedFirstDestinationLeavesNoSlots) {
  MemoryMixerDevice card = SoundCard();
  card.failedDestinations = {0};
  SelectMemoryMixer({card});
  EXPECT_TRUE(m_lines.Open(nullptr, 0));
  EXPECT_EQ(m_lines.m_nSlots, 0u);
  DWORD v = 0;
  EXPECT_FALSE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF) &&
               m_lines.GetValue(&v, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_FALSE(m_lines.Step(true, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
}

// An open error is kept in m_lastResult and nothing stays open. A capabilities error leaves the
// handle open for the caller to close. A controls error fails the lookup, and an unreadable source
// line is skipped while the wave volume is still found.
TEST_F(MixerLinesTest, FailuresOfTheCardAreReported) {
  MemoryMixerDevice noOpen = SoundCard();
  noOpen.openResult = MMSYSERR_ALLOCATED;
  SelectMemoryMixer({noOpen});
  EXPECT_FALSE(m_lines.Open(nullptr, 0));
  EXPECT_EQ(m_lines.m_lastResult, MMSYSERR_ALLOCATED);
  EXPECT_FALSE(m_lines.IsOpen());

  MemoryMixerDevice noCaps = SoundCard();
  noCaps.capsResult = MMSYSERR_ERROR;
  SelectMemoryMixer({noCaps});
  EXPECT_FALSE(m_lines.Open(nullptr, 0));
  EXPECT_TRUE(m_lines.IsOpen()) << "the caller closes it";
  EXPECT_TRUE(m_lines.Close());

  MemoryMixerDevice noControls = SoundCard();
  noControls.lineControlsResult = MMSYSERR_ERROR;
  SelectMemoryMixer({noControls});
  ASSERT_TRUE(m_lines.Open(nullptr, 0));
  EXPECT_FALSE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
  m_lines.Close();

  // A source line that cannot be read is skipped.
  MemoryMixerDevice badLine = SoundCard();
  badLine.failedSources = {{0, 0}};
  SelectMemoryMixer({badLine});
  ASSERT_TRUE(m_lines.Open(nullptr, 0));
  EXPECT_TRUE(m_lines.FindLineControl(MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
}

// Each case is a slot, a control kind, a destination and a line id. 0xFFFFFFFF accepts any line,
// and a specific id must match. Slot 0 is never a source, and 12 is past the 12-entry table.
// Control 2 and destination 2 are outside the known kinds.
TEST_F(MixerLinesTest, FindLineControlRefusals) {
  ASSERT_TRUE(m_lines.Open(nullptr, 0));
  struct Case {
    UINT slot;
    int control, dest;
    DWORD lineId;
    bool want;
  } cases[] = {
      {1, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, kWaveLineId, true},
      {1, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, kWaveLineId + 1, false},  // another line id
      {0, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF, false},       // speakers are never a source
      {12, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF, false},      // beyond the slot table
      {1, 2, MIXER_DEST_SPEAKERS, 0xFFFFFFFF, false},
      {1, MIXER_CONTROL_MUTE, 2, 0xFFFFFFFF, false},
      {1, MIXER_CONTROL_MUTE, MIXER_DEST_WAVEIN, 0xFFFFFFFF, false},    // the card has no wave input
      {3, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF, true},   // compact disc
      {6, MIXER_CONTROL_MUTE, MIXER_DEST_SPEAKERS, 0xFFFFFFFF, false},  // no PC speaker line
  };
  for (const Case& c : cases)
    EXPECT_EQ(m_lines.FindLineControl(c.slot, c.control, c.dest, c.lineId), c.want) << c.slot << " " << c.lineId;
  // A default object that was never opened refuses any lookup.
  WYXAudioMixerLines closed;
  EXPECT_FALSE(closed.FindLineControl(1, MIXER_CONTROL_VOLUME, MIXER_DEST_SPEAKERS, 0xFFFFFFFF));
}

// Each step is (maximum - minimum) / 25 + 1 = 65535 / 25 + 1 = 2622, and results are clamped to
// 0..65535. A step already at an end returns false and writes nothing. Restoring is switched off
// so Close leaves this case's card as the step left it.
TEST_F(MixerLinesTest, StepsStopAtBothEnds) {
  struct Case {
    DWORD start;
    bool up;
    bool want;
    DWORD after;
  } cases[] = {
      {30000, true, true, 32622},                               // (65535 - 0) / 25 + 1 = 2622
      {30000, false, true, 27378}, {65530, true, true, 65535},  // clamped to the maximum
      {65535, true, false, 65535},                              // nothing written
      {1000, false, true, 0},                                   // below zero becomes the minimum
      {0, false, false, 0},
  };
  for (const Case& c : cases) {
    SelectMemoryMixer({SoundCard({c.start, c.start})});
    OpenLikeTheFrame();
    EXPECT_EQ(m_lines.Step(c.up, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME), c.want) << c.start << " " << c.up;
    EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{c.after, c.after})) << c.start;
    EXPECT_EQ(MemoryMixerWriteCount(0, kWaveVolumeId), c.want ? 1 : 0);
    EXPECT_FALSE(m_lines.Step(c.up, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE)) << "a mute has no steps";
    m_lines.m_bRestoreOnClose = false;
    m_lines.Close();
  }
}

// On 1000..2000 a step is 1000 / 25 + 1 = 41, so 1010 - 41 = 969 is clamped up to 1000. Setting
// 5000 is clamped down to 2000.
TEST_F(MixerLinesTest, StepsWithinARangeNotStartingAtZero) {
  MemoryMixerDevice card = SoundCard();
  MemoryMixerControl& volume = card.destinations[0].sources.back().controls[0];
  volume.minimum = 1000;
  volume.maximum = 2000;
  volume.values = {1010, 1010};
  SelectMemoryMixer({card});
  OpenLikeTheFrame();
  DWORD lo = 0, hi = 0;
  ASSERT_TRUE(m_lines.GetRange(&lo, &hi, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(lo, 1000u);
  EXPECT_EQ(hi, 2000u);
  EXPECT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));  // step 1000 / 25 + 1 = 41
  EXPECT_EQ(Volume(), 1000u);
  EXPECT_TRUE(m_lines.SetValue(5000, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(Volume(), 2000u) << "clamped to the range";
}

// Reading the mute, inverting it and writing it back gives 1, 0, 1 from a start of 0. Any non-zero
// write is stored as 1, and the mute's range reads 0..1. Slot 2 had no mute looked up, and 12 is
// past the slots.
TEST_F(MixerLinesTest, MuteTogglesAndHasTheRangeOfASwitch) {
  OpenLikeTheFrame();
  for (DWORD want : {1u, 0u, 1u}) {
    DWORD mute = 7;
    ASSERT_TRUE(m_lines.GetValue(&mute, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
    ASSERT_TRUE(m_lines.SetValue(mute == 0 ? 1 : 0, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
    EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{want});
  }
  EXPECT_TRUE(m_lines.SetValue(5, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{1}) << "any non-zero value is on";
  DWORD lo = 9, hi = 9;
  ASSERT_TRUE(m_lines.GetRange(&lo, &hi, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 1u);
  EXPECT_FALSE(m_lines.GetRange(&lo, &hi, 2, MIXER_CONTROL_MUTE)) << "no mute found for the slot";
  EXPECT_FALSE(m_lines.GetValue(&lo, 12, MIXER_CONTROL_MUTE)) << "beyond the slots";
}

// Reading gives the louder of 20000 and 45000. Writing one value sets every channel to it.
TEST_F(MixerLinesTest, OneValueStandsForTheLoudestChannel) {
  SelectMemoryMixer({SoundCard({20000, 45000})});
  OpenLikeTheFrame();
  EXPECT_EQ(Volume(), 45000u);
  EXPECT_TRUE(m_lines.SetValue(10000, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{10000, 10000})) << "every channel written";
}

// Close puts back the volume found at open as its loudest channel, 45000, on both channels,
// together with the mute found, 0. It also releases the card, empties the slots and resets the
// step count. With m_bRestoreOnClose false, the mute of 1 set later stays on the card.
TEST_F(MixerLinesTest, CloseRestoresWhatWasFoundAsOneValueForAllChannels) {
  SelectMemoryMixer({SoundCard({20000, 45000}, 0)});
  OpenLikeTheFrame();
  EXPECT_TRUE(m_lines.Step(false, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_VOLUME));
  EXPECT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_TRUE(m_lines.Close());
  EXPECT_EQ(MemoryMixerValues(0, kWaveVolumeId), (std::vector<DWORD>{45000, 45000}));
  EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{0});
  EXPECT_EQ(MemoryMixerOpenCount(), 0);
  EXPECT_EQ(m_lines.m_nSlots, 0u);
  EXPECT_EQ(m_lines.m_nStepCount, WYXAudioMixerLines::kDefaultStepCount);
  EXPECT_TRUE(m_lines.Close()) << "closing a closed object";

  // Without restoring, the card keeps the player's changes.
  SelectMemoryMixer({SoundCard({20000, 20000}, 0)});
  OpenLikeTheFrame();
  m_lines.m_bRestoreOnClose = false;
  EXPECT_TRUE(m_lines.SetValue(1, MIXER_SLOT_WAVEOUT, MIXER_CONTROL_MUTE));
  EXPECT_TRUE(m_lines.Close());
  EXPECT_EQ(MemoryMixerValues(0, kWaveMuteId), std::vector<DWORD>{1});
}

// Accepted step counts are 1..255. A refused value leaves the last accepted count, 255, in place.
TEST_F(MixerLinesTest, StepCountBelow256AndNotZero) {
  EXPECT_TRUE(m_lines.SetStepCount(255));
  EXPECT_FALSE(m_lines.SetStepCount(256));
  EXPECT_FALSE(m_lines.SetStepCount(0)) << "would divide by zero";
  EXPECT_EQ(m_lines.m_nStepCount, 255u);
}

// Before Open, every read, write, range query and step fails.
TEST_F(MixerLinesTest, ClosedObjectRefusesEverything) {
  DWORD a = 0, b = 0;
  EXPECT_FALSE(m_lines.GetValue(&a, 1, MIXER_CONTROL_VOLUME));
  EXPECT_FALSE(m_lines.SetValue(1, 1, MIXER_CONTROL_VOLUME));
  EXPECT_FALSE(m_lines.GetRange(&a, &b, 1, MIXER_CONTROL_VOLUME));
  EXPECT_FALSE(m_lines.Step(true, 1, MIXER_CONTROL_VOLUME));
}

}  // namespace
