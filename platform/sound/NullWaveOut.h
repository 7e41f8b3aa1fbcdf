// The null wave output back end, for tests and benchmarks: plays nothing,
// consumes each written buffer at the pace of the clock (frames of the opened
// format per second), returns it with WOM_DONE and reports positions like a
// sound card. SelectNullWaveOut makes it the process's sound server.
//
// Tests can make it misbehave in the ways a real device does, and can take
// the bytes it "played" to check that nothing was lost or reordered.
#pragma once

#include <chrono>
#include <vector>

#include "platform/base/MMResult.h"
#include "platform/base/WinTypes.h"
#include "platform/sound/WaveOutDevice.h"

struct NullWaveOutOptions {
  bool confirmOpen = true;      // false: WOM_OPEN never comes
  MMRESULT openResult = 0;      // non-zero: waveOutOpen fails with it
  MMRESULT pauseResult = 0;     // non-zero: waveOutPause fails with it
  UINT positionType = 0x0002;   // the MMTIME type positions are given in (TIME_SAMPLES)
  bool freezePosition = false;  // the position stands still (a stuck device)
  double speed = 1.0;           // frames consumed per frame of real time
};

// Registers the null back end (SoundServer::Null) and selects that server:
// every wave output device opened from now on is a null device.
void SelectNullWaveOut();

// Applies to devices opened afterwards (freezePosition and pauseResult: to
// open ones too).
void SetNullWaveOutOptions(const NullWaveOutOptions& options);
NullWaveOutOptions GetNullWaveOutOptions();

// Every byte the null devices have played since the last call, in order
// (bytes dropped by a reset are not included).
std::vector<BYTE> TakeNullWaveOutPlayed();

// Null devices open right now, for tests that check nothing leaked.
int OpenNullWaveOutCount();

// The device itself (the wave layer creates it through the back end).
class NullWaveOut : public WaveOutDevice {
 public:
  NullWaveOut();
  // Refuses with NullWaveOutOptions::pauseResult when that is set.
  MMRESULT Pause() override;

 protected:
  MMRESULT SinkOpen() override;
  void SinkClose() override;
  void SinkService() override;
  void SinkPause() override {}
  void SinkResume() override { m_last = Clock::now(); }
  void SinkDrop() override {
    m_last = Clock::now();
    m_exact = 0.0;
  }
  std::uint64_t SinkPlayedNow() override;
  UINT PositionType(UINT) const override { return m_options.positionType; }
  bool ConfirmsOpen() const override { return m_options.confirmOpen; }

 private:
  using Clock = std::chrono::steady_clock;
  void Advance();
  NullWaveOutOptions m_options;
  Clock::time_point m_last;
  double m_exact = 0.0;  // frames played, with the fraction
};
