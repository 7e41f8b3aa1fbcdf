// The wave output device on a PulseAudio server (PipeWire's pulse server
// answers it too), through libpulse's threaded main loop. Each open device
// has its own connection and one playback stream.
//
// Positions come from the stream's timing info (automatic updates, carried
// forward by the clock between them): the sample the server is playing out
// now, its sink's latency taken off, so the position never runs ahead of
// what is heard.
// Pause corks the stream (the server keeps every sample it holds); a reset
// replaces the stream, so positions count from 0 again.
#pragma once

#include <chrono>
#include <vector>

#include "platform/sound/WaveOutBackend.h"
#include "platform/sound/WaveOutDevice.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

class PulseWaveOut : public WaveOutDevice {
 public:
  PulseWaveOut() = default;
  ~PulseWaveOut() override;

  // True when a server accepts a connection within a short wait; never
  // starts one. Each call asks again.
  static bool ServerAnswers();
  // 0 when a stream can carry the format, WAVERR_BADFORMAT when not.
  static MMRESULT Query(const WAVEFORMATEX& format, std::size_t formatBytes);

 protected:
  MMRESULT SinkOpen() override;
  void SinkClose() override;
  void SinkService() override;
  void SinkPause() override;
  void SinkResume() override;
  void SinkDrop() override;
  std::uint64_t SinkPlayedNow() override;

 private:
  bool CreateStream(bool corked);  // main loop locked
  void DestroyStream();            // main loop locked
  std::uint64_t StreamFrames();    // main loop locked; m_played when unknown
  void RefreshTiming(bool wait);   // main loop locked
  void Cork(bool cork);

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_toFloat = false;  // 64-bit float frames go out as 32-bit
  std::vector<BYTE> m_scratch;
  std::uint64_t m_triggeredAt = 0;  // m_written when playback was last forced to start
  std::chrono::steady_clock::time_point m_refreshedAt;
  std::chrono::steady_clock::time_point m_loggedAt;
};

// The back end of SoundServer::Pulse.
const WaveOutBackend& PulseWaveOutBackend();
