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
//
// A server that goes away (killed, or restarted as PipeWire is on an
// update) must neither stop nor hold up the picture: from the last frame
// heard the position runs on the system clock, the sound it would have
// played counting as played, while the device thread tries a new connection
// now and then without ever waiting for it. Once a stream of the new
// connection plays, the position is what it plays again, the sound starting
// at the frame that is due when it is first heard.
#pragma once

#include <chrono>
#include <vector>

#include "platform/sound/WaveOutBackend.h"
#include "platform/sound/WaveOutDevice.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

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
  // The stream without waiting for the server to take it; false when it
  // cannot even be asked for.
  bool RequestStream(bool corked);  // main loop locked
  void DestroyStream();             // main loop locked
  std::uint64_t StreamFrames();     // main loop locked; m_played when unknown
  // Frames heard of the present stream, counted from the device's frame 0;
  // false while the server has said nothing about it yet.
  bool HeardFrames(std::uint64_t& frames);  // main loop locked
  void RefreshTiming(bool wait);            // main loop locked
  void Cork(bool cork);
  // ---- without a server (all with the main loop locked) ----
  bool ConnectionLost() const;
  void GoOffline();
  void TryReconnect();
  void ServiceOffline();
  std::uint64_t OfflineFrames() const;

  using TimePoint = std::chrono::steady_clock::time_point;

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_toFloat = false;  // 64-bit float frames go out as 32-bit
  std::vector<BYTE> m_scratch;
  std::uint64_t m_triggeredAt = 0;  // m_written when playback was last forced to start
  std::chrono::steady_clock::time_point m_refreshedAt;
  std::chrono::steady_clock::time_point m_loggedAt;
  // The device's frame the present stream's first frame is.
  std::uint64_t m_streamBase = 0;
  std::uint64_t m_sinkUs = 0;  // the sink's latency last reported
  // Without a server: the position is m_offlineBase frames plus the time
  // since m_offlineSince (while not corked), at most what was written.
  bool m_offline = false;
  bool m_offlineCorked = false;
  std::uint64_t m_offlineBase = 0;
  TimePoint m_offlineSince;
  TimePoint m_nextAttempt;
  TimePoint m_attemptStarted;
  bool m_streamAsked = false;         // a stream of the new connection is on its way
  pa_operation* m_placeOp = nullptr;  // its first timing, to place it by
  TimePoint m_loggedOfflineAt;
};

// The back end of SoundServer::Pulse.
const WaveOutBackend& PulseWaveOutBackend();
