#include "platform/sound/PulseWaveOut.h"

#include <memory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/base/Log.h"
#include "platform/sound/StreamClock.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a server may take to accept a connection or a stream before it
// counts as absent. A local server answers in a few milliseconds.
constexpr auto kConnectWait = std::chrono::milliseconds(1500);
// How long a cork, uncork or stream set-up may take.
constexpr auto kOperationWait = std::chrono::milliseconds(1000);
// The sound the server holds ahead of what is heard: enough that a busy
// machine does not run the stream dry.
constexpr pa_usec_t kTargetLatencyUs = 250000;
// How often the device asks for timing besides the server's own updates.
constexpr auto kTimingRefresh = std::chrono::milliseconds(50);

constexpr const char* kClientName = "Quorvix";

bool SampleFormat(WaveOutConverter::SampleKind kind, pa_sample_format_t& out, bool& toFloat) {
  using K = WaveOutConverter::SampleKind;
  toFloat = false;
  switch (kind) {
    case K::U8: out = PA_SAMPLE_U8; return true;
    case K::S16: out = PA_SAMPLE_S16LE; return true;
    case K::S24: out = PA_SAMPLE_S24LE; return true;
    case K::S32: out = PA_SAMPLE_S32LE; return true;
    case K::F32: out = PA_SAMPLE_FLOAT32LE; return true;
    case K::F64:
      out = PA_SAMPLE_FLOAT32LE;
      toFloat = true;
      return true;
  }
  return false;
}

bool SampleSpec(const WaveOutConverter& conv, pa_sample_spec& spec, bool& toFloat) {
  if (!SampleFormat(conv.Kind(), spec.format, toFloat)) return false;
  spec.rate = conv.Rate();
  spec.channels = static_cast<std::uint8_t>(conv.Channels());
  return pa_sample_spec_valid(&spec) != 0;
}

// Waits with the main loop locked, letting its thread run in between, until
// done() holds or the time is up.
template <typename Done>
bool WaitLocked(pa_threaded_mainloop* loop, Clock::duration limit, Done done) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

// A started main loop with a context that reached the ready state, or
// nothing (and everything freed).
bool Connect(pa_threaded_mainloop** loopOut, pa_context** contextOut) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
  if (!context) {
    pa_threaded_mainloop_free(loop);
    return false;
  }
  bool ready = false;
  if (pa_threaded_mainloop_start(loop) >= 0) {
    pa_threaded_mainloop_lock(loop);
    // Never start a server: none answering means ALSA plays.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      WaitLocked(loop, kConnectWait, [&] {
        const pa_context_state_t s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      });
      ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    if (!ready) pa_context_disconnect(context);
    pa_threaded_mainloop_unlock(loop);
  }
  if (!ready) {
    pa_threaded_mainloop_stop(loop);
    pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
    return false;
  }
  *loopOut = loop;
  *contextOut = context;
  return true;
}

void Disconnect(pa_threaded_mainloop* loop, pa_context* context) {
  if (!loop) return;
  pa_threaded_mainloop_lock(loop);
  if (context) pa_context_disconnect(context);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  if (context) pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
}

// Runs an operation to its end (or gives up waiting for it).
bool Finish(pa_threaded_mainloop* loop, pa_operation* op) {
  if (!op) return false;
  const bool done =
      WaitLocked(loop, kOperationWait, [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  pa_operation_unref(op);
  return done;
}

}  // namespace

const WaveOutBackend& PulseWaveOutBackend() {
  class Backend : public WaveOutBackend {
   public:
    MMRESULT Query(const WAVEFORMATEX& format, std::size_t formatBytes) const override {
      return PulseWaveOut::Query(format, formatBytes);
    }
    std::shared_ptr<WaveOutDevice> CreateDevice() const override { return std::make_shared<PulseWaveOut>(); }
  };
  static const Backend backend;
  return backend;
}

PulseWaveOut::~PulseWaveOut() {
  // The device thread closes the sink; this only covers an open that failed
  // half-way.
  if (m_loop) SinkClose();
}

bool PulseWaveOut::ServerAnswers() {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  if (!Connect(&loop, &context)) return false;
  Disconnect(loop, context);
  return true;
}

MMRESULT PulseWaveOut::Query(const WAVEFORMATEX& format, std::size_t formatBytes) {
  WaveOutConverter conv;
  if (!conv.Init(format, formatBytes)) return WAVERR_BADFORMAT;
  pa_sample_spec spec{};
  bool toFloat = false;
  return SampleSpec(conv, spec, toFloat) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT PulseWaveOut::SinkOpen() {
  pa_sample_spec spec{};
  if (!SampleSpec(m_converter, spec, m_toFloat)) return WAVERR_BADFORMAT;
  if (!Connect(&m_loop, &m_context)) return MMSYSERR_NODRIVER;
  pa_threaded_mainloop_lock(m_loop);
  const bool ok = CreateStream(m_paused);
  pa_threaded_mainloop_unlock(m_loop);
  if (!ok) {
    SinkClose();
    return MMSYSERR_NODRIVER;
  }
  return MMSYSERR_NOERROR;
}

bool PulseWaveOut::CreateStream(bool corked) {
  pa_sample_spec spec{};
  if (!SampleSpec(m_converter, spec, m_toFloat)) return false;
  m_stream = pa_stream_new(m_context, "Movie sound", &spec, nullptr);
  if (!m_stream) return false;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // Positions are worked out from the timing info (StreamFrames); the
  // device keeps them from going back.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                              PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC |
                                              (corked ? PA_STREAM_START_CORKED : 0));
  if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    DestroyStream();
    return false;
  }
  WaitLocked(m_loop, kConnectWait, [&] {
    const pa_stream_state_t s = pa_stream_get_state(m_stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
    DestroyStream();
    return false;
  }
  m_triggeredAt = 0;
  return true;
}

void PulseWaveOut::DestroyStream() {
  if (!m_stream) return;
  pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
  m_stream = nullptr;
}

void PulseWaveOut::SinkClose() {
  if (!m_loop) return;
  pa_threaded_mainloop_lock(m_loop);
  DestroyStream();
  pa_threaded_mainloop_unlock(m_loop);
  Disconnect(m_loop, m_context);
  m_loop = nullptr;
  m_context = nullptr;
}

std::uint64_t PulseWaveOut::StreamFrames() {
  if (!m_stream) return m_played;
  const pa_timing_info* ti = pa_stream_get_timing_info(m_stream);
  if (!ti) return m_played;
  StreamTiming t;
  t.rate = m_converter.Rate();
  t.frameBytes = static_cast<std::uint32_t>(m_toFloat ? m_converter.FrameBytes() / 2 : m_converter.FrameBytes());
  // The server's clock counts in the stream's own sample spec (the movie's
  // rate, whatever the sink runs at), smoothed over its updates, so it does
  // not depend on when this thread gets to ask.
  pa_usec_t us = 0;
  t.hasServerTime = pa_stream_get_time(m_stream, &us) >= 0;
  t.serverTimeUs = us;
  t.readIndexValid = !ti->read_index_corrupt;
  t.readIndex = ti->read_index;
  t.writeIndexValid = !ti->write_index_corrupt;
  t.writeIndex = ti->write_index;
  t.sinkUs = ti->sink_usec;
  const pa_usec_t age = pa_timeval_age(&ti->timestamp);
  t.ageUs = age;
  t.playing = ti->playing != 0;
  return HeardStreamFrames(t, m_played);
}

void PulseWaveOut::RefreshTiming(bool wait) {
  if (!m_stream) return;
  pa_operation* op = pa_stream_update_timing_info(m_stream, nullptr, nullptr);
  m_refreshedAt = std::chrono::steady_clock::now();
  if (wait)
    Finish(m_loop, op);
  else if (op)
    pa_operation_unref(op);
}

void PulseWaveOut::SinkService() {
  if (!m_loop) return;
  pa_threaded_mainloop_lock(m_loop);
  // After a reset the stream is made anew when there is something to play.
  if (!m_stream && m_written < m_total && !CreateStream(false)) {
    pa_threaded_mainloop_unlock(m_loop);
    return;
  }
  if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
    const std::size_t frameBytes = static_cast<std::size_t>(m_converter.FrameBytes());
    const std::size_t outBytes = m_toFloat ? frameBytes / 2 : frameBytes;
    const std::size_t writable = pa_stream_writable_size(m_stream);
    const std::uint64_t count = std::min<std::uint64_t>(writable / outBytes, m_total - m_written);
    if (count > 0) {
      const BYTE* data = FramesAt(m_written);
      std::size_t bytes = static_cast<std::size_t>(count) * outBytes;
      if (m_toFloat) {
        m_scratch.resize(bytes);
        const std::size_t values = bytes / sizeof(float);
        for (std::size_t i = 0; i < values; ++i) {
          double d;
          std::memcpy(&d, data + i * sizeof d, sizeof d);
          const float f = static_cast<float>(d);
          std::memcpy(m_scratch.data() + i * sizeof f, &f, sizeof f);
        }
        data = m_scratch.data();
      }
      if (pa_stream_write(m_stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0) m_written += count;
    }
    // A stream waits for a minimum fill before it plays; the last bit of a
    // sound (or a short one) must play without it.
    if (m_written == m_total && m_written > m_played && m_triggeredAt != m_written) {
      if (pa_operation* op = pa_stream_trigger(m_stream, nullptr, nullptr)) pa_operation_unref(op);
      m_triggeredAt = m_written;
    }
    // The server's own updates come further apart the longer a stream runs;
    // a stream that ran dry must not be thought playing for long.
    if (std::chrono::steady_clock::now() - m_refreshedAt > kTimingRefresh) RefreshTiming(false);
    m_played = std::max(m_played, std::min(StreamFrames(), m_written));
    if (LogEnabled() && std::chrono::steady_clock::now() - m_loggedAt > std::chrono::milliseconds(500)) {
      m_loggedAt = std::chrono::steady_clock::now();
      pa_usec_t t = 0, lat = 0;
      int neg = 0;
      const bool hasTime = pa_stream_get_time(m_stream, &t) >= 0;
      const bool hasLat = pa_stream_get_latency(m_stream, &lat, &neg) >= 0;
      const pa_timing_info* ti = pa_stream_get_timing_info(m_stream);
      QLOG("audio",
           "pulse %u Hz x%d: ours %llu frames, server %lld frames (time %lld us, latency %s%lld us), "
           "written %llu, read_index %lld, write_index %lld, sink %lld us, transport %lld us, playing %d, age %lld us",
           m_converter.Rate(), m_converter.Channels(), static_cast<unsigned long long>(StreamFrames()),
           hasTime ? static_cast<long long>(t * m_converter.Rate() / PA_USEC_PER_SEC) : -1LL,
           hasTime ? static_cast<long long>(t) : -1LL, neg ? "-" : "", hasLat ? static_cast<long long>(lat) : -1LL,
           static_cast<unsigned long long>(m_written), ti ? static_cast<long long>(ti->read_index) : -1LL,
           ti ? static_cast<long long>(ti->write_index) : -1LL, ti ? static_cast<long long>(ti->sink_usec) : -1LL,
           ti ? static_cast<long long>(ti->transport_usec) : -1LL, ti ? ti->playing : -1,
           ti ? static_cast<long long>(pa_timeval_age(&ti->timestamp)) : -1LL);
    }
  }
  pa_threaded_mainloop_unlock(m_loop);
}

void PulseWaveOut::Cork(bool cork) {
  if (!m_loop) return;
  pa_threaded_mainloop_lock(m_loop);
  if (m_stream) {
    Finish(m_loop, pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr));
    // Timing from before would carry the corked time into the position.
    RefreshTiming(true);
  }
  pa_threaded_mainloop_unlock(m_loop);
}

void PulseWaveOut::SinkPause() { Cork(true); }

void PulseWaveOut::SinkResume() {
  Cork(false);
  SinkService();
}

void PulseWaveOut::SinkDrop() {
  if (!m_loop) return;
  pa_threaded_mainloop_lock(m_loop);
  DestroyStream();
  pa_threaded_mainloop_unlock(m_loop);
}

std::uint64_t PulseWaveOut::SinkPlayedNow() {
  if (!m_loop) return m_played;
  pa_threaded_mainloop_lock(m_loop);
  const std::uint64_t now = StreamFrames();
  pa_threaded_mainloop_unlock(m_loop);
  return std::max(m_played, std::min(now, m_written));
}
