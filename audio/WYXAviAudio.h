// The wave output engine fed from one sound stream of an AVI file, opened a
// second time through a movie file object of its own. Its position stops the
// clock (clears m_bStarted) at the end of the sound and when the device
// reports the same position five times in a row once it has been heard to
// move (a sound not yet heard after a start or a resume is waited for, up
// to kStartWaitMs: a server may take a second or two to begin a stream, and
// the picture keeps with the sound meanwhile). A stalled sound takes the
// clock back once it plays again (RetakeClock), eased in from the picture.
//
// Playing from a time t: Stop, SetStartTime(t), Resume.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/WYXAudio.h"
#include "audio/WYXTimeStretch.h"

class WYXAviFile;
class WaveOutConverter;

class WYXAviAudio : public WYXAudio {
 public:
  WYXAviAudio();
  ~WYXAviAudio() override;

  const char* GetRuntimeClassName() const override { return "WYXAviAudio"; }

  void GetBufferSpec(int& nSize, int& nCount) override;
  WAVEFORMATEX* GetFormat() override;
  bool OnInputBuffer(WAVEHDR* pHdr) override;
  bool FillBuffer(WAVEHDR* pHdr) override;
  bool QueueBuffers() override;
  // Opens the file (its failures show their own messages) and takes sound
  // stream nStream; a stream the file does not have closes it again.
  bool OpenFile(const char* pszFile, int nStream) override;
  bool IsFileOpen() override;
  bool CloseFile() override;
  int GetPosition() override;
  bool Resume() override;
  int GetDuration() override;  // end time of the stream, 0 without one
  // Stretches the sound to the speed with its pitch kept: uncompressed sound
  // as it is, compressed sound (ADPCM, MP3, mu-law, A-law) after decoding it
  // here to 16-bit PCM, which the device then gets. Only sound nothing can
  // decode plays at the speed with its pitch changed (SetRate).
  bool SetTempo(float fTempo) override;

  // Called by the clock's owner while the sound is not started: after a
  // stall (not the end), once the device's position moves again, the sound
  // is started again and gives the clock from nPicture (the time shown now),
  // easing onto its own position within a few frames and never going back.
  // True when it took the clock back.
  bool RetakeClock(int nPicture);

 protected:
  std::unique_ptr<WYXAviFile> m_file;
  std::atomic<int> m_nStream{-1};

 private:
  // The position with the picture's lead (or lag) at a retake worked off.
  int Eased(int nSound);
  void CompleteFormat();
  // Splits the requested speed between stretching and the device's rate,
  // by what the format allows.
  void ApplySpeed();
  // One read of the source into pData (m_nBufferSize bytes at most) from the
  // read position; *pLength: the bytes read (0 when false).
  bool ReadSource(char* pData, DWORD* pLength);
  // The format the device is opened for: the stream's own, or the PCM its
  // sound is decoded to for stretching.
  const WAVEFORMATEX* DeviceFormat();
  // Sets up m_pDecoder for a compressed stream at a speed other than 1.
  void SetUpDecoder(const WAVEFORMATEX* pFormat);

  float m_fSpeed = 1.0f;  // as asked for by SetTempo
  // Under m_lock, like every fill.
  WYXTimeStretch m_stretch;
  std::vector<char> m_stretchInput;
  // Compressed sound decoded before stretching; null when the stream is PCM
  // or plays at speed 1 (the device decodes it then).
  std::unique_ptr<WaveOutConverter> m_pDecoder;
  std::vector<BYTE> m_decoded;
  WAVEFORMATEX m_decodedFormat{};
  bool m_bSourceEnded = false;

  std::unique_ptr<BYTE[]> m_formatCopy;  // what GetFormat hands out
  // Streams of variable-size chunks (sample size 0): each sample is a whole
  // chunk, read whole or not at all.
  bool m_bWholeChunks = false;
  int m_nChunkBufferSize = 0;  // bytes of the largest chunk (bounded), for those
  DWORD m_nAverageBytes = 0;   // their bytes per second over the whole stream
  std::atomic<bool> m_bStalled{false};
  // Since the last start or resume: whether the position has moved, and when
  // it was first read (steady-clock ms; 0 before the first reading).
  std::atomic<bool> m_bMoved{false};
  std::atomic<long long> m_nFirstReadingMs{0};
  std::atomic<int> m_nEaseFrom;  // sound position at the retake; kNoEase when none
  std::atomic<int> m_nEaseOffset{0};
  std::atomic<int> m_nLastEased{0};
};
