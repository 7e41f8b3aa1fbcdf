/*
 * Converts interleaved PCM or floating-point sound to floats, runs it through a SoundTouch tempo
 * changer, and converts the output back to the same format. Begin sets up a fresh stretcher for
 * one format and tempo. Put then feeds bytes, Flush releases what the stretcher still holds at the
 * end, ReadyFrames tells how many frames wait, and Take drains them into the caller's buffer. Put
 * and Take share m_samples as scratch space. Until a Begin succeeds, every call does nothing or
 * returns 0.
 */
#include "audio/WYXTimeStretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kMaxChannels = 8;
// Sequence, seek-window and overlap lengths in ms, which Begin hands to the stretcher.
constexpr int kSequenceMs = 15;
constexpr int kSeekWindowMs = 8;
constexpr int kOverlapMs = 4;
}  // namespace

WYXTimeStretch::WYXTimeStretch() = default;
WYXTimeStretch::~WYXTimeStretch() = default;

bool WYXTimeStretch::KindOf(const WAVEFORMATEX* f, Kind& kind) {
  // Only formats whose block holds exactly one sample per channel pass; stereo 16-bit, for
  // example, needs nBlockAlign 2 * (16 / 8) = 4.
  if (!f || f->nChannels < 1 || f->nChannels > kMaxChannels || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000 ||
      f->nBlockAlign != f->nChannels * (f->wBitsPerSample / 8))
    return false;
  WORD tag = f->wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // wValidBitsPerSample, dwChannelMask, then the sub-format GUID whose
    // first two bytes are the ordinary tag.
    if (f->cbSize < 22) return false;
    // Offset 6 skips the 2-byte wValidBitsPerSample and the 4-byte dwChannelMask that follow the
    // base record.
    std::memcpy(&tag, reinterpret_cast<const std::uint8_t*>(f) + sizeof(WAVEFORMATEX) + 6, sizeof(tag));
  }
  if (tag == WAVE_FORMAT_PCM) {
    switch (f->wBitsPerSample) {
      case 8: kind = Kind::U8; return true;
      case 16: kind = Kind::S16; return true;
      case 24: kind = Kind::S24; return true;
      case 32: kind = Kind::S32; return true;
      default: return false;
    }
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f->wBitsPerSample == 32)
      kind = Kind::F32;
    else if (f->wBitsPerSample == 64)
      kind = Kind::F64;
    else
      return false;
    return true;
  }
  return false;
}

// Tells whether Begin would accept the format, without changing this object.
bool WYXTimeStretch::CanStretch(const WAVEFORMATEX* f) {
  Kind kind;
  return KindOf(f, kind);
}

bool WYXTimeStretch::Begin(const WAVEFORMATEX* f, float fTempo) {
  // The old stretcher goes first, so after a failed Begin every Put, Take and ReadyFrames does
  // nothing.
  m_pStretch.reset();
  if (!KindOf(f, m_kind)) return false;
  m_nChannels = f->nChannels;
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
  // Bytes that do not fill a whole frame are dropped. With 4-byte frames, 10 bytes give 2 frames
  // and the last 2 bytes are lost.
  if (!m_pStretch || nBytes < m_nFrameBytes) return;
  const std::size_t frames = nBytes / m_nFrameBytes;
  const std::size_t n = frames * static_cast<std::size_t>(m_nChannels);
  m_samples.resize(n);
  const auto* p = static_cast<const std::uint8_t*>(pData);
  switch (m_kind) {
    case Kind::U8:
      // 8-bit sound is unsigned with silence at 128: 0 becomes -1.0 and 255 becomes about 0.992.
      for (std::size_t i = 0; i < n; ++i) m_samples[i] = (static_cast<float>(p[i]) - 128.0f) / 128.0f;
      break;
    case Kind::S16:
      for (std::size_t i = 0; i < n; ++i) {
        // Samples are little-endian.
        const auto v = static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        m_samples[i] = static_cast<float>(v) / 32768.0f;
      }
      break;
    case Kind::S24:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* q = p + 3 * i;
        // The top byte shifted into place carries the sign.
        const auto v =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(q[0]) << 8 | static_cast<std::uint32_t>(q[1]) << 16 |
                                      static_cast<std::uint32_t>(q[2]) << 24);
        // The 24-bit value sits 8 bits up, so dividing by 2^31 gives the same scale as 32-bit
        // sound.
        m_samples[i] = static_cast<float>(v) / 2147483648.0f;
      }
      break;
    case Kind::S32:
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t v;
        std::memcpy(&v, p + 4 * i, sizeof v);
        m_samples[i] = static_cast<float>(v) / 2147483648.0f;
      }
      break;
    case Kind::F32: std::memcpy(m_samples.data(), p, n * sizeof(float)); break;
    case Kind::F64:
      for (std::size_t i = 0; i < n; ++i) {
        double v;
        std::memcpy(&v, p + 8 * i, sizeof v);
        m_samples[i] = static_cast<float>(v);
      }
      break;
  }
  // The stretcher counts in frames, one sample per channel.
  m_pStretch->putSamples(m_samples.data(), static_cast<unsigned>(frames));
}

void WYXTimeStretch::Flush() {
  // Called once the source has ended, so the tail the stretcher holds back can still be taken.
  if (m_pStretch) m_pStretch->flush();
}

std::size_t WYXTimeStretch::ReadyFrames() const { return m_pStretch ? m_pStretch->numSamples() : 0; }

std::size_t WYXTimeStretch::Take(void* pOut, std::size_t nMaxBytes) {
  if (!m_pStretch || m_nFrameBytes == 0) return 0;
  // Only whole frames are taken; room for less than one frame returns 0.
  const std::size_t want = nMaxBytes / m_nFrameBytes;
  if (want == 0) return 0;
  m_samples.resize(want * static_cast<std::size_t>(m_nChannels));
  const std::size_t frames = m_pStretch->receiveSamples(m_samples.data(), static_cast<unsigned>(want));
  const std::size_t n = frames * static_cast<std::size_t>(m_nChannels);
  auto* out = static_cast<std::uint8_t*>(pOut);
  switch (m_kind) {
    case Kind::U8:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(m_samples[i] * 128.0f) + 128, 0L, 255L));
      break;
    case Kind::S16:
      for (std::size_t i = 0; i < n; ++i) {
        // Likewise, 1.0 gives 32768, which is clamped to 32767.
        const auto v = static_cast<std::int16_t>(std::clamp(std::lround(m_samples[i] * 32768.0f), -32768L, 32767L));
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      }
      break;
    case Kind::S24:
      for (std::size_t i = 0; i < n; ++i) {
        // The scale is 2^23, 24-bit full scale. Negative values keep their two's-complement low
        // three bytes, so -1 is written as FF FF FF.
        const long v = std::clamp(std::lround(static_cast<double>(m_samples[i]) * 8388608.0), -8388608L, 8388607L);
        const auto u = static_cast<std::uint32_t>(v);
        out[3 * i] = static_cast<std::uint8_t>(u & 0xFF);
        out[3 * i + 1] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
        out[3 * i + 2] = static_cast<std::uint8_t>((u >> 16) & 0xFF);
      }
      break;
    case Kind::S32:
      for (std::size_t i = 0; i < n; ++i) {
        // Clamping in double before llround keeps 1.0 * 2^31 from overflowing the 32-bit cast.
        const double d = std::clamp(static_cast<double>(m_samples[i]) * 2147483648.0, -2147483648.0, 2147483647.0);
        const auto v = static_cast<std::int32_t>(std::llround(d));
        std::memcpy(out + 4 * i, &v, sizeof v);
      }
      break;
    case Kind::F32: std::memcpy(out, m_samples.data(), n * sizeof(float)); break;
    case Kind::F64:
      for (std::size_t i = 0; i < n; ++i) {
        const double v = m_samples[i];
        std::memcpy(out + 8 * i, &v, sizeof v);
      }
      break;
  }
  // The result is the bytes written in whole frames. It is less than nMaxBytes when the stretcher
  // held fewer frames.
  return frames * m_nFrameBytes;
}
