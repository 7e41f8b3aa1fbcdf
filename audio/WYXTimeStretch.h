// Playback faster or slower than recorded with the sound's pitch kept: PCM
// goes in at the recorded pace and comes out time-stretched by the tempo
// (SoundTouch's overlap-add), in the same format. Output frame k holds the
// sound of input frame k x tempo, so a device playing the output at the
// format's own rate is at movie time (frames played x tempo).
//
// One thread at a time (the wave engine calls it under its lock).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/base/SoundFormat.h"

namespace soundtouch {
class SoundTouch;
}

class WYXTimeStretch {
 public:
  WYXTimeStretch();
  ~WYXTimeStretch();
  WYXTimeStretch(const WYXTimeStretch&) = delete;
  WYXTimeStretch& operator=(const WYXTimeStretch&) = delete;

  // Uncompressed sound of 1 to 8 channels: 8-bit (unsigned), 16, 24 or
  // 32-bit (signed) integers or 32/64-bit floats, also in the extensible
  // record. Compressed sound is decoded to PCM before it comes here.
  static bool CanStretch(const WAVEFORMATEX* pFormat);

  // Starts afresh for the format and tempo (0.25-4); false, with nothing
  // set up, for a format CanStretch refuses.
  bool Begin(const WAVEFORMATEX* pFormat, float fTempo);
  // Forgets everything put in and not taken out (a new start point).
  void Clear();
  bool IsActive() const { return m_pStretch != nullptr; }
  float Tempo() const { return m_fTempo; }

  // Recorded sound in; whole frames only (a partial frame at the end is
  // dropped).
  void Put(const void* pData, std::size_t nBytes);
  // The source has ended: what is still inside comes out.
  void Flush();
  // Stretched sound out: up to nMaxBytes (whole frames); the bytes written.
  std::size_t Take(void* pOut, std::size_t nMaxBytes);
  // Frames ready to be taken.
  std::size_t ReadyFrames() const;
  std::size_t FrameBytes() const { return m_nFrameBytes; }

 private:
  std::unique_ptr<soundtouch::SoundTouch> m_pStretch;
  enum class Kind { U8, S16, S24, S32, F32, F64 };
  static bool KindOf(const WAVEFORMATEX* pFormat, Kind& kind);
  std::vector<float> m_samples;
  int m_nChannels = 0;
  Kind m_kind = Kind::S16;
  std::size_t m_nFrameBytes = 0;
  float m_fTempo = 1.0f;
};
