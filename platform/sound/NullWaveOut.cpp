/*
 * Stands in for a sound card: each device consumes its written frames at the pace of the clock,
 * scaled by the speed option, and appends the bytes it consumed to one process-wide buffer that
 * tests drain. The options and that buffer share one mutex, and the open count is atomic. A device
 * copies the options when it is made, but Pause and Advance read pauseResult and freezePosition
 * afresh on each call.
 */
#include "platform/sound/NullWaveOut.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/sound/WaveOutBackend.h"

namespace {

std::mutex g_mutex;
NullWaveOutOptions g_options;
std::vector<BYTE> g_played;
std::atomic<int> g_open{0};

class NullWaveOutBackend : public WaveOutBackend {
 public:
  MMRESULT Query(const WAVEFORMATEX& format, std::size_t formatBytes) const override {
    WaveOutConverter conv;
    return conv.Init(format, formatBytes) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
  }
  std::shared_ptr<WaveOutDevice> CreateDevice() const override { return std::make_shared<NullWaveOut>(); }
};

}  // namespace

void SelectNullWaveOut() {
  // Never destroyed: devices left open keep pointing at it.
  static const NullWaveOutBackend* backend = new NullWaveOutBackend;
  RegisterWaveOutBackend(SoundServer::Null, backend);
  SelectSoundServer(SoundServer::Null);
}

int OpenNullWaveOutCount() { return g_open; }

void SetNullWaveOutOptions(const NullWaveOutOptions& options) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_options = options;
}

NullWaveOutOptions GetNullWaveOutOptions() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_options;
}

std::vector<BYTE> TakeNullWaveOutPlayed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<BYTE> out;
  out.swap(g_played);
  return out;
}

NullWaveOut::NullWaveOut() : m_options(GetNullWaveOutOptions()), m_last(Clock::now()) {}

MMRESULT NullWaveOut::Pause() {
  const MMRESULT refused = GetNullWaveOutOptions().pauseResult;
  return refused != MMSYSERR_NOERROR ? refused : WaveOutDevice::Pause();
}

MMRESULT NullWaveOut::SinkOpen() {
  if (m_options.openResult == MMSYSERR_NOERROR) ++g_open;
  return m_options.openResult;
}

void NullWaveOut::SinkClose() { --g_open; }

void NullWaveOut::Advance() {
  Clock::time_point now = Clock::now();
  double seconds = std::chrono::duration<double>(now - m_last).count();
  m_last = now;
  // m_last has already moved on, so time spent frozen is never made up once the position runs
  // again.
  if (GetNullWaveOutOptions().freezePosition) return;
  // Elapsed seconds times rate times speed, kept with the fraction and capped at m_total; at 48000
  // Hz and speed 1, 10 ms adds 480 frames, and 0.5 adds 240.
  m_exact = std::min(static_cast<double>(m_total), m_exact + seconds * m_converter.Rate() * m_options.speed);
  auto played = static_cast<std::uint64_t>(m_exact);
  if (played <= m_played) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const BYTE* from = FramesAt(m_played);
    g_played.insert(g_played.end(), from, from + (played - m_played) * m_converter.FrameBytes());
  }
  // Written follows played, so frames are reported handed over only as they are consumed.
  m_played = m_written = played;
}

void NullWaveOut::SinkService() {
  // A device that ran dry starts again when new data arrives, as a sound card
  // does after an underrun.
  if (m_played == m_total) m_last = std::chrono::steady_clock::now();
  Advance();
}

std::uint64_t NullWaveOut::SinkPlayedNow() {
  Advance();
  return m_played;
}
