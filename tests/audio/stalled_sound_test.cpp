// A sound whose device stalls gives up the clock (five equal positions) and,
// once the device plays again, takes it back from where the picture is,
// closing the gap to its own position within a few frames and never going
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/WYXAviAudio.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/support/AudioTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Probe : WYXAviAudio {
  int Device() { return DevicePosition(); }
};

class StalledSound : public testing::Test {
 protected:
  void SetUp() override {
    SelectNullWaveOut();
    SetNullWaveOutOptions({});
  }
  void TearDown() override {
    SetNullWaveOutOptions({});
    TakeNullWaveOutPlayed();
    EXPECT_EQ(OpenNullWaveOutCount(), 0);
  }
  static void Freeze(bool frozen) {
    NullWaveOutOptions o;
    o.freezePosition = frozen;
    SetNullWaveOutOptions(o);
  }
  TempDir m_dir;
};

}  // namespace

TEST_F(StalledSound, TakesTheClockBackFromThePictureWhenItPlaysAgain) {
  const std::string movie = WriteSoundMovie(m_dir.File("stall.avi"), 10000);
  // The picture ran on by the system clock while the sound stood still
  // (ahead of it), or the sound's device had only stopped reporting (behind).
  struct Case {
    int pictureLead;
  } cases[] = {{400}, {60}, {-100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pictureLead);
    Probe a;
    ASSERT_TRUE(a.OpenFile(movie.c_str(), 0));
    ASSERT_TRUE(a.Resume());
    ASSERT_TRUE(WaitFor([&] { return a.GetPosition() > 200; }, 5000));
    Freeze(true);
    ASSERT_TRUE(WaitFor([&] { return a.GetPosition() == -1; }, 2000)) << "the stall did not end the clock";
    const int stalled = a.Device();
    const int picture = stalled + k.pictureLead;
    EXPECT_FALSE(a.RetakeClock(picture)) << "taken back while the device still stands";
    EXPECT_FALSE(a.m_bStarted);

    Freeze(false);
    ASSERT_TRUE(WaitFor([&] { return a.RetakeClock(picture); }, 2000)) << "the clock was never taken back";
    EXPECT_TRUE(a.m_bStarted);
    // From the picture's time on, never back, onto the sound's own position.
    int last = picture, readings = 0;
    int soundAtRetake = a.Device();
    bool joined = false;
    const auto by = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < by) {
      const int p = a.GetPosition();
      const int sound = a.Device();
      ASSERT_NE(p, -1);
      if (readings++ == 0) {
        EXPECT_LE(std::abs(p - picture), 30) << "the picture jumped at the retake";
      }
      EXPECT_GE(p, last) << "the clock went back";
      last = p;
      if (std::abs(p - sound) <= 1) {
        joined = true;
        // Within the lead the picture had, or a few frames when it was behind.
        EXPECT_LE(sound - soundAtRetake, std::max(k.pictureLead, 200) + 60);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(joined) << "the clock never came back to the sound";
    // Afterwards it is the sound's position again.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const int p = a.GetPosition();
      EXPECT_LE(std::abs(p - a.Device()), 1);
    }
    a.Stop();
  }
}

TEST_F(StalledSound, ANewStartForgetsTheStall) {
  const std::string movie = WriteSoundMovie(m_dir.File("restart.avi"), 5000);
  Probe a;
  ASSERT_TRUE(a.OpenFile(movie.c_str(), 0));
  ASSERT_TRUE(a.Resume());
  ASSERT_TRUE(WaitFor([&] { return a.GetPosition() > 100; }, 5000));
  Freeze(true);
  ASSERT_TRUE(WaitFor([&] { return a.GetPosition() == -1; }, 2000));
  Freeze(false);
  // A seek: the position counts from the new start, nothing is eased.
  a.Stop();
  a.SetStartTime(2000);
  ASSERT_TRUE(a.Resume());
  EXPECT_FALSE(a.RetakeClock(9999));
  // The sound's own position, read between two readings of the device
  // (which plays on meanwhile).
  const int before = a.Device();
  const int p = a.GetPosition();
  const int after = a.Device();
  EXPECT_GE(p, 2000);
  EXPECT_LT(p, 2500);
  EXPECT_GE(p, before);
  EXPECT_LE(p, after);
  a.Stop();
}
