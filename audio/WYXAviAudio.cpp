#include "audio/WYXAviAudio.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "media/WYXAviFile.h"
#include "platform/sound/WaveOutConverter.h"

namespace {
constexpr int kStallRepeats = 3;  // a fourth repeat of one position stops the clock
// How long a sound not yet heard since its start holds the clock: a server
// whose sink was idle begins a new stream at its next wake-up (a null sink's
// idle period is 2 s).
constexpr long long kStartWaitMs = 2500;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr int kNoEase = INT_MIN;
// Sound time over which a retaken clock closes the gap to the picture.
constexpr int kEaseMs = 200;
// A chunk of variable-size sound larger than this is damaged, not sound; it
// is skipped rather than given a buffer.
constexpr LONG kMaxChunkBytes = 1 << 20;

// The largest chunk of a stream of variable-size chunks, as far as the
// file's index tells (the header's suggestion counts too), within bounds;
// and the bytes of all of them.
LONG LargestChunk(PAVISTREAM stream, const AVISTREAMINFOA& info, long long* total) {
  LONG largest = static_cast<LONG>(std::min<DWORD>(info.dwSuggestedBufferSize, kMaxChunkBytes));
  *total = 0;
  const LONG first = AVIStreamStart(stream);
  const LONG end = first + AVIStreamLength(stream);
  for (LONG s = first; s < end; ++s) {
    LONG bytes = 0;
    if (AVIStreamRead(stream, s, 1, nullptr, 0, &bytes, nullptr) != 0) break;  // beyond the index
    if (bytes <= kMaxChunkBytes) largest = std::max(largest, bytes);
    *total += bytes;
  }
  return largest;
}
}  // namespace

WYXAviAudio::WYXAviAudio() : m_file(std::make_unique<WYXAviFile>()), m_nEaseFrom(kNoEase) {}

WYXAviAudio::~WYXAviAudio() {
  // The feeding thread reads from the file: stop it before the file goes.
  Stop();
  AbandonDevice();
  m_thread.StopAndWait();
  m_file.reset();
}

bool WYXAviAudio::OpenFile(const char* pszFile, int nStream) {
  if (!m_file->Open(pszFile)) return false;
  if (nStream < 0 || nStream >= m_file->GetAudioStreamCount()) {
    m_file->Close();
    m_nStream = -1;
    return false;
  }
  m_nStream = nStream;
  const AVISTREAMINFOA* info = m_file->GetAudioStreamInfo(nStream);
  m_bWholeChunks = info && info->dwSampleSize == 0;
  m_nChunkBufferSize = 0;
  m_nAverageBytes = 0;
  if (m_bWholeChunks) {
    long long total = 0;
    m_nChunkBufferSize = LargestChunk(m_file->GetAudioStream(nStream), *info, &total);
    const LONG ms = m_file->GetAudioEndTime(nStream);
    m_nAverageBytes = ms > 0 ? static_cast<DWORD>(std::clamp<long long>(total * 1000 / ms, 1, INT_MAX)) : 1;
  }
  m_nMaxBufferSize = std::max<int>(m_nChunkBufferSize, WYX_AUDIO_MAX_BUFFER_SIZE);
  ApplySpeed();
  return true;
}

bool WYXAviAudio::SetTempo(float fTempo) {
  if (fTempo < 0.25f || fTempo > 4.0f) return false;
  m_fSpeed = fTempo;
  ApplySpeed();
  return true;
}

void WYXAviAudio::SetUpDecoder(const WAVEFORMATEX* pFormat) {
  m_pDecoder.reset();
  if (!pFormat || m_fSpeed == 1.0f || WYXTimeStretch::CanStretch(pFormat)) return;
  auto decoder = std::make_unique<WaveOutConverter>();
  if (!decoder->Init(*pFormat, sizeof(WAVEFORMATEX) + pFormat->cbSize) || !decoder->Decodes()) return;
  WAVEFORMATEX& f = m_decodedFormat;
  f = WAVEFORMATEX{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(decoder->Channels());
  f.nSamplesPerSec = decoder->Rate();
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(decoder->FrameBytes());
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  m_pDecoder = std::move(decoder);
}

const WAVEFORMATEX* WYXAviAudio::DeviceFormat() {
  const int s = m_nStream;
  if (s < 0 || s >= m_file->GetAudioStreamCount()) return nullptr;
  return m_pDecoder ? &m_decodedFormat : m_file->GetAudioFormat(s);
}

void WYXAviAudio::ApplySpeed() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int s = m_nStream;
  const WAVEFORMATEX* pStream = s >= 0 && s < m_file->GetAudioStreamCount() ? m_file->GetAudioFormat(s) : nullptr;
  if (!pStream) {
    // No format yet: OpenFile decides.
    m_pDecoder.reset();
    WYXAudio::SetTempo(m_fSpeed);
    return;
  }
  SetUpDecoder(pStream);
  const WAVEFORMATEX* pFormat = DeviceFormat();
  if (m_fSpeed == 1.0f || WYXTimeStretch::CanStretch(pFormat)) {
    SetRate(1.0f);
    WYXAudio::SetTempo(m_fSpeed);
  } else {
    WYXAudio::SetTempo(1.0f);
    SetRate(m_fSpeed);
  }
  // The device may now take another format (decoded sound, or the stream's
  // own again): the next open is for it.
  SetFormat(pFormat);
  CompleteFormat();
}

bool WYXAviAudio::IsFileOpen() { return m_file->IsOpen(); }

bool WYXAviAudio::CloseFile() {
  if (!m_file->IsOpen()) return false;
  m_file->Close();
  m_nStream = -1;
  return true;
}

WAVEFORMATEX* WYXAviAudio::GetFormat() {
  const WAVEFORMATEX* pFormat = DeviceFormat();
  if (!pFormat) return nullptr;
  SetFormat(pFormat);
  CompleteFormat();
  return m_pFormat;
}

void WYXAviAudio::CompleteFormat() {
  // Variable-rate formats may leave the byte rate 0 (MP3 from ffmpeg does),
  // and a format without one never opens the device: the stream's own
  // average stands in.
  if (m_pFormat && m_bWholeChunks && m_pFormat->nAvgBytesPerSec == 0) m_pFormat->nAvgBytesPerSec = m_nAverageBytes;
}

void WYXAviAudio::GetBufferSpec(int& nSize, int& nCount) {
  WYXAudio::GetBufferSpec(nSize, nCount);
  const int s = m_nStream;
  if (s < 0) return;
  // A convenient read is one chunk; every buffer must take the largest.
  LONG readSize =
      m_bWholeChunks ? std::max<LONG>(m_nChunkBufferSize, WYX_AUDIO_MAX_BUFFER_SIZE) : m_file->GetAudioReadSize(s);
  // Buffers of decoded sound hold PCM: a compressed read's size of it would
  // be a few milliseconds.
  if (m_pDecoder && readSize != 0) readSize = std::max<LONG>(readSize, WYX_AUDIO_MAX_BUFFER_SIZE);
  if (readSize != 0) {
    nSize = readSize;
    nCount = WYX_AUDIO_MAX_BUFFERS;
  }
}

bool WYXAviAudio::OnInputBuffer(WAVEHDR*) { return false; }

bool WYXAviAudio::FillBuffer(WAVEHDR* pHdr) {
  if (!pHdr || !pHdr->lpData) return false;
  if (!m_stretch.IsActive()) return ReadSource(pHdr->lpData, &pHdr->dwBufferLength);
  // Stretched: read on until a buffer's worth is ready or the sound ends.
  const std::size_t capacity = static_cast<std::size_t>(m_nBufferSize);
  m_stretchInput.resize(capacity);
  while (!m_bSourceEnded && m_stretch.ReadyFrames() * m_stretch.FrameBytes() < capacity) {
    DWORD got = 0;
    if (!ReadSource(m_stretchInput.data(), &got)) {
      if (m_pDecoder) {
        m_decoded.clear();
        m_pDecoder->Flush(m_decoded);
        m_stretch.Put(m_decoded.data(), m_decoded.size());
      }
      m_stretch.Flush();
      m_bSourceEnded = true;
      break;
    }
    if (m_pDecoder) {
      m_decoded.clear();
      m_pDecoder->Convert(reinterpret_cast<const BYTE*>(m_stretchInput.data()), got, m_decoded);
      m_stretch.Put(m_decoded.data(), m_decoded.size());
    } else {
      m_stretch.Put(m_stretchInput.data(), got);
    }
  }
  pHdr->dwBufferLength = static_cast<DWORD>(m_stretch.Take(pHdr->lpData, capacity));
  return pHdr->dwBufferLength > 0;
}

bool WYXAviAudio::ReadSource(char* pData, DWORD* pLength) {
  LONG position = m_nReadPos;
  LONG size = m_nBufferSize;
  if (!m_file->ReadAudio(m_nStream, &position, pData, &size)) {
    // Nothing was read (past the end, or a damaged chunk): never hand the
    // device what the buffer held before.
    *pLength = 0;
    // A whole chunk that no buffer can take would hold up the rest of the
    // sound for ever: go on after it.
    const AVISTREAMINFOA* info = m_bWholeChunks ? m_file->GetAudioStreamInfo(m_nStream) : nullptr;
    if (info && m_nReadPos >= static_cast<LONG>(info->dwStart) &&
        m_nReadPos - static_cast<LONG>(info->dwStart) < static_cast<LONG>(info->dwLength))
      ++m_nReadPos;
    return false;
  }
  *pLength = static_cast<DWORD>(size);
  m_nReadPos = position;
  return true;
}

bool WYXAviAudio::QueueBuffers() {
  HWAVEOUT h = m_hWaveOut;
  if (!h || m_bInput || m_bStarted) return false;
  MMRESULT r = waveOutPause(h);
  m_lastResult = r;
  if (r != MMSYSERR_NOERROR) return false;
  m_nReadPos = m_file->AudioTimeToSample(m_nStream, m_nStartTime);
  // Variable-size chunks cannot be entered half-way: the sound starts at the
  // chunk's own time, and the clock counts from there.
  if (m_bWholeChunks) {
    const LONG chunkTime = m_file->AudioSampleToTime(m_nStream, m_nReadPos);
    if (chunkTime >= 0 && chunkTime <= m_nStartTime) m_nStartTime = chunkTime;
  }
  // Stretching starts afresh from the start time, or not at all; so does
  // the decoding before it (an MP3 parser holds part of a frame).
  m_bSourceEnded = false;
  if (m_pDecoder) SetUpDecoder(m_file->GetAudioFormat(m_nStream));
  const float tempo = m_fTempo;
  if (tempo == 1.0f || !m_stretch.Begin(m_pFormat, tempo)) m_stretch.Begin(nullptr, 1.0f);
  for (int i = 0; i < m_nBufferCount; ++i) {
    FillBuffer(&m_headers[i]);
    r = waveOutWrite(h, &m_headers[i], sizeof(WAVEHDR));
    m_lastResult = r;
    if (r != MMSYSERR_NOERROR) return false;
  }
  return true;
}

int WYXAviAudio::GetPosition() {
  const int p = WYXAudio::GetPosition();
  const int s = m_nStream;
  if (p == -1 || s < 0) return p;
  // The first reading from a new start: nothing from before it counts.
  if (m_nLastPosition == -1) {
    m_bStalled = false;
    m_nEaseFrom = kNoEase;
    m_bMoved = false;
    m_nFirstReadingMs = 0;
  }
  const long long now = NowMs();
  if (m_nFirstReadingMs == 0) m_nFirstReadingMs = now;
  const bool atEnd = p >= m_file->GetAudioEndTime(s);
  if (atEnd) m_bStarted = false;
  if (p == m_nLastPosition) {
    // Not heard yet: the sound is beginning, not stalled; the picture waits
    // for it rather than running ahead on the system clock.
    const bool beginning = !m_bMoved && now - m_nFirstReadingMs < kStartWaitMs;
    if (!beginning && ++m_nRepeatCount > kStallRepeats) {
      m_bStarted = false;
      // A device that ran dry mid-way may play again; the end is final.
      m_bStalled = !atEnd;
    }
  } else {
    if (m_nLastPosition != -1) m_bMoved = true;
    m_nRepeatCount = 0;
    m_nLastPosition = p;
  }
  return Eased(p);
}

bool WYXAviAudio::Resume() {
  // A resumed stream takes a moment to be heard again, as a new one does.
  m_bMoved = false;
  m_nFirstReadingMs = 0;
  return WYXAudio::Resume();
}

int WYXAviAudio::Eased(int nSound) {
  const int from = m_nEaseFrom;
  if (from == kNoEase) return nSound;
  const long long e = static_cast<long long>(nSound) - from;  // sound time since the retake
  long long v = nSound;
  if (e < kEaseMs) v += static_cast<long long>(m_nEaseOffset) * (kEaseMs - std::max(e, 0LL)) / kEaseMs;
  // The picture never steps back: one ahead of the sound waits for it.
  v = std::max<long long>(v, m_nLastEased);
  v = std::clamp<long long>(v, INT_MIN + 1, INT_MAX);
  if (e >= kEaseMs && v == nSound) m_nEaseFrom = kNoEase;
  m_nLastEased = static_cast<int>(v);
  return static_cast<int>(v);
}

bool WYXAviAudio::RetakeClock(int nPicture) {
  if (!m_bStalled || m_bStarted || m_bInput) return false;
  // Close holds the lock while it shuts the device; a retake waits for the
  // next reading rather than for the close.
  std::unique_lock<std::recursive_mutex> guard(m_lock, std::try_to_lock);
  if (!guard.owns_lock() || m_bClosing || !m_bStalled || m_bStarted) return false;
  const int s = m_nStream;
  const int p = DevicePosition();
  if (p == -1 || s < 0 || p == m_nLastPosition || p >= m_file->GetAudioEndTime(s)) return false;
  m_bStalled = false;
  m_nRepeatCount = 0;
  m_nLastPosition = p;
  m_nEaseOffset = nPicture - p;
  m_nLastEased = nPicture;
  m_nEaseFrom = p;
  m_bStarted = true;
  return true;
}

int WYXAviAudio::GetDuration() {
  const int s = m_nStream;
  return s < 0 ? 0 : m_file->GetAudioEndTime(s);
}
