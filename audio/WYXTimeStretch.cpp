#include "audio/WYXTimeStretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kMaxChannels = 8;
constexpr int kSequenceMs = 15;
constexpr int kSeekWindowMs = 8;
constexpr int kOverlapMs = 4;
}  // namespace

WYXTimeStretch::WYXTimeStretch() = default;
WYXTimeStretch::~WYXTimeStretch() = default;

bool WYXTimeStretch::CanStretch(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nChannels >= 1 && f->nChannels <= kMaxChannels && f->nSamplesPerSec >= 1000 &&
         f->nSamplesPerSec <= 384000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

bool WYXTimeStretch::Begin(const WAVEFORMATEX* f, float fTempo) {
  m_pStretch.reset();
  if (!CanStretch(f)) return false;
  m_nChannels = f->nChannels;
  m_nBits = f->wBitsPerSample;
  m_nFrameBytes = f->nBlockAlign;
  m_fTempo = fTempo;
  m_pStretch = std::make_unique<soundtouch::SoundTouch>();
  m_pStretch->setSampleRate(f->nSamplesPerSec);
  m_pStretch->setChannels(static_cast<unsigned>(m_nChannels));
  m_pStretch->setTempo(fTempo);
  // Short pieces: a sound that starts inside a piece the tempo skips comes
  // out with the next one, late by up to a piece of movie time; with the
  // library's own choice (40-80 ms) that is 25 ms at twice the speed, with
  // these within about 13 ms. Speech, what screen recordings carry, keeps.
  m_pStretch->setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
  m_pStretch->setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
  m_pStretch->setSetting(SETTING_OVERLAP_MS, kOverlapMs);
  return true;
}

void WYXTimeStretch::Clear() {
  if (m_pStretch) m_pStretch->clear();
}

void WYXTimeStretch::Put(const void* pData, std::size_t nBytes) {
  if (!m_pStretch || nBytes < m_nFrameBytes) return;
  const std::size_t frames = nBytes / m_nFrameBytes;
  const std::size_t n = frames * static_cast<std::size_t>(m_nChannels);
  m_samples.resize(n);
  const auto* p = static_cast<const std::uint8_t*>(pData);
  if (m_nBits == 8) {
    for (std::size_t i = 0; i < n; ++i) m_samples[i] = (static_cast<float>(p[i]) - 128.0f) / 128.0f;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
      m_samples[i] = static_cast<float>(v) / 32768.0f;
    }
  }
  m_pStretch->putSamples(m_samples.data(), static_cast<unsigned>(frames));
}

void WYXTimeStretch::Flush() {
  if (m_pStretch) m_pStretch->flush();
}

std::size_t WYXTimeStretch::ReadyFrames() const { return m_pStretch ? m_pStretch->numSamples() : 0; }

std::size_t WYXTimeStretch::Take(void* pOut, std::size_t nMaxBytes) {
  if (!m_pStretch || m_nFrameBytes == 0) return 0;
  const std::size_t want = nMaxBytes / m_nFrameBytes;
  if (want == 0) return 0;
  m_samples.resize(want * static_cast<std::size_t>(m_nChannels));
  const std::size_t frames = m_pStretch->receiveSamples(m_samples.data(), static_cast<unsigned>(want));
  const std::size_t n = frames * static_cast<std::size_t>(m_nChannels);
  auto* out = static_cast<std::uint8_t*>(pOut);
  if (m_nBits == 8) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(m_samples[i] * 128.0f) + 128, 0L, 255L));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::int16_t>(std::clamp(std::lround(m_samples[i] * 32768.0f), -32768L, 32767L));
      out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      out[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  return frames * m_nFrameBytes;
}
