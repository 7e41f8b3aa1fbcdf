#include "platform/sound/PulseWaveOut.h"

#include <memory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/base/Log.h"
#include "platform/sound/PulseMainLoop.h"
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
// Without a server, how soon after a failed connection the next is tried: a
// restarted server is heard from within a fraction of a second.
constexpr auto kReconnectInterval = std::chrono::milliseconds(100);
constexpr auto kOfflineLogInterval = std::chrono::milliseconds(500);
// A reported latency beyond this is not waited for.
constexpr std::uint64_t kLongestLeadUs = 5000000;
constexpr std::uint64_t kUsPerSecond = 1000000;

std::uint64_t UsToFrames(std::uint64_t us, std::uint32_t rate) {
  return us / kUsPerSecond * rate + us % kUsPerSecond * rate / kUsPerSecond;
}

std::uint64_t UsSince(Clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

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
  static const WaveOutBackendOf<PulseWaveOut> backend;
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
  if (Connect(&m_loop, &m_context)) {
    pa_threaded_mainloop_lock(m_loop);
    const bool ok = CreateStream(m_paused);
    const bool lost = !ok && ConnectionLost();
    if (lost) GoOffline();
    pa_threaded_mainloop_unlock(m_loop);
    if (ok || lost) return MMSYSERR_NOERROR;
    SinkClose();
    return MMSYSERR_NODRIVER;
  }
  // This back end was chosen because a server answered; one that does not
  // answer now is most likely being restarted. The sound plays on the
  // system clock until it is back.
  m_loop = pa_threaded_mainloop_new();
  if (!m_loop) return MMSYSERR_NODRIVER;
  if (pa_threaded_mainloop_start(m_loop) < 0) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    return MMSYSERR_NODRIVER;
  }
  pa_threaded_mainloop_lock(m_loop);
  GoOffline();
  pa_threaded_mainloop_unlock(m_loop);
  return MMSYSERR_NOERROR;
}

bool PulseWaveOut::CreateStream(bool corked) {
  if (!RequestStream(corked)) return false;
  WaitLocked(m_loop, kConnectWait, [&] {
    const pa_stream_state_t s = pa_stream_get_state(m_stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
    DestroyStream();
    return false;
  }
  return true;
}

bool PulseWaveOut::RequestStream(bool corked) {
  pa_sample_spec spec{};
  if (!m_context || !SampleSpec(m_converter, spec, m_toFloat)) return false;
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
  m_streamBase = m_written;
  m_triggeredAt = 0;
  return true;
}

void PulseWaveOut::DestroyStream() {
  if (m_placeOp) {
    pa_operation_cancel(m_placeOp);
    pa_operation_unref(m_placeOp);
    m_placeOp = nullptr;
  }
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
  std::uint64_t frames = 0;
  return HeardFrames(frames) ? frames : m_played;
}

bool PulseWaveOut::HeardFrames(std::uint64_t& frames) {
  if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
  const pa_timing_info* ti = pa_stream_get_timing_info(m_stream);
  if (!ti) return false;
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
  m_sinkUs = ti->sink_usec;
  constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  const std::uint64_t heard = HeardStreamFrames(t, kUnknown);
  if (heard == kUnknown) return false;
  frames = m_streamBase + heard;
  return true;
}

bool PulseWaveOut::ConnectionLost() const {
  if (m_offline) return false;
  if (!m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) return true;
  return m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

void PulseWaveOut::GoOffline() {
  DestroyStream();
  if (m_context) {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
  const bool wasOffline = m_offline;
  m_offline = true;
  m_streamAsked = false;
  m_nextAttempt = Clock::now() + kReconnectInterval;
  if (wasOffline) return;
  // Counting on from the last frame heard: the picture neither stops nor
  // jumps.
  m_offlineBase = m_played;
  m_offlineSince = Clock::now();
  m_offlineCorked = false;
  QLOG("audio", "pulse: the sound server went away at frame %llu; the position runs on the system clock",
       static_cast<unsigned long long>(m_played));
}

std::uint64_t PulseWaveOut::OfflineFrames() const {
  std::uint64_t frames = m_offlineBase;
  if (!m_offlineCorked) frames += UsToFrames(UsSince(m_offlineSince), m_converter.Rate());
  return std::min(frames, m_total);
}

void PulseWaveOut::TryReconnect() {
  const auto now = Clock::now();
  auto giveUp = [&] {
    DestroyStream();
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    m_streamAsked = false;
    m_nextAttempt = now + kReconnectInterval;
  };
  if (!m_context) {
    if (now < m_nextAttempt) return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), kClientName);
    m_attemptStarted = now;
    if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) giveUp();
    return;
  }
  const pa_context_state_t cs = pa_context_get_state(m_context);
  if (!PA_CONTEXT_IS_GOOD(cs) || (cs != PA_CONTEXT_READY && now - m_attemptStarted > kConnectWait)) {
    giveUp();
    return;
  }
  if (cs != PA_CONTEXT_READY) return;
  if (!m_stream) {
    m_attemptStarted = now;
    if (!RequestStream(m_offlineCorked)) giveUp();
    m_streamAsked = true;
    return;
  }
  const pa_stream_state_t ss = pa_stream_get_state(m_stream);
  if (!PA_STREAM_IS_GOOD(ss) || (ss != PA_STREAM_READY && now - m_attemptStarted > kConnectWait)) {
    giveUp();
    return;
  }
  if (ss != PA_STREAM_READY) return;
  if (m_streamAsked) {
    // The new stream's first frame is heard once the sink has played out
    // what it holds; a sink just started may hold seconds of silence, less
    // and less as it takes the stream's lower latency. Its latency is asked
    // for until the frame the system clock will have reached by the time
    // it is heard has been supplied by the source; the stream starts there.
    if (m_placeOp && pa_operation_get_state(m_placeOp) == PA_OPERATION_RUNNING) return;
    std::uint64_t sinkUs = m_sinkUs;
    bool known = false;
    if (m_placeOp) {
      if (pa_operation_get_state(m_placeOp) == PA_OPERATION_DONE)
        if (const pa_timing_info* ti = pa_stream_get_timing_info(m_stream)) {
          sinkUs = ti->sink_usec + ti->transport_usec;
          known = true;
        }
      pa_operation_unref(m_placeOp);
      m_placeOp = nullptr;
    }
    const std::uint64_t at =
        std::max(OfflineFrames() + UsToFrames(std::min(sinkUs, kLongestLeadUs), m_converter.Rate()), m_played);
    if (!known || at >= m_total) {
      m_placeOp = pa_stream_update_timing_info(m_stream, nullptr, nullptr);
      if (m_placeOp || !known) return;
    }
    if (at >= m_total) return;
    m_streamAsked = false;
    m_written = at;
    m_streamBase = at;
    m_triggeredAt = 0;
    QLOG("audio", "pulse: connected again; the sound goes on at frame %llu, %llu us ahead",
         static_cast<unsigned long long>(at), static_cast<unsigned long long>(sinkUs));
    return;
  }
  std::uint64_t heard = 0;
  if (HeardFrames(heard) && heard > m_streamBase) {
    m_offline = false;
    QLOG("audio", "pulse: the sound is heard again at frame %llu (system clock at %llu)",
         static_cast<unsigned long long>(heard), static_cast<unsigned long long>(OfflineFrames()));
  }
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
  if (ConnectionLost()) GoOffline();
  if (m_offline) {
    TryReconnect();
    ServiceOffline();
  }
  // After a reset the stream is made anew when there is something to play.
  if (!m_offline && !m_stream && m_written < m_total && !CreateStream(false)) {
    if (ConnectionLost()) GoOffline();
    pa_threaded_mainloop_unlock(m_loop);
    return;
  }
  if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && !m_streamAsked) {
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
    if (!m_offline) m_played = std::max(m_played, std::min(StreamFrames(), m_written));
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

void PulseWaveOut::ServiceOffline() {
  if (!m_offline) return;
  const std::uint64_t frames = OfflineFrames();
  m_played = std::max(m_played, frames);
  // Without a stream of its own the sound due by now counts as handed over;
  // a new stream starts where the clock will be when it is heard.
  if (!m_stream || m_streamAsked) m_written = std::max(m_written, m_played);
  // Ran dry (the end of the sound, or a source that falls behind): the
  // clock waits for more, as a sink would.
  if (!m_offlineCorked && frames >= m_total) {
    m_offlineBase = m_total;
    m_offlineSince = Clock::now();
  }
  if (LogEnabled() && Clock::now() - m_loggedOfflineAt > kOfflineLogInterval) {
    m_loggedOfflineAt = Clock::now();
    QLOG("audio", "pulse %u Hz x%d: no server, %llu frames played on the system clock, %s", m_converter.Rate(),
         m_converter.Channels(), static_cast<unsigned long long>(m_played),
         m_context ? "connecting" : "waiting to connect");
  }
}

void PulseWaveOut::Cork(bool cork) {
  if (!m_loop) return;
  pa_threaded_mainloop_lock(m_loop);
  if (m_offline) {
    if (cork) m_offlineBase = OfflineFrames();
    m_offlineSince = Clock::now();
    m_offlineCorked = cork;
  }
  if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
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
  m_streamBase = 0;
  if (m_offline) {
    // Counts start again from 0, with nothing to play yet.
    m_streamAsked = false;
    m_offlineBase = 0;
    m_offlineSince = Clock::now();
  }
  pa_threaded_mainloop_unlock(m_loop);
}

std::uint64_t PulseWaveOut::SinkPlayedNow() {
  if (!m_loop) return m_played;
  pa_threaded_mainloop_lock(m_loop);
  const std::uint64_t now = m_offline ? OfflineFrames() : std::min(StreamFrames(), m_written);
  pa_threaded_mainloop_unlock(m_loop);
  return std::max(m_played, now);
}
