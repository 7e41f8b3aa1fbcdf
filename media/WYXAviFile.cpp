#include "media/WYXAviFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/ScreenDecoder.h"
#include "platform/avi/HalftonePalette.h"
#include "platform/base/Log.h"
#include "platform/base/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"

namespace {

constexpr std::size_t kHeaderSize = sizeof(BITMAPINFOHEADER);
// Bytes of one picture of the format's geometry (rows padded to 4 bytes);
// 0 when the geometry is not a picture or larger than we allocate.
std::uint64_t PictureBytes(const BITMAPINFOHEADER& h) {
  if (h.biWidth <= 0 || h.biBitCount == 0 || h.biHeight == 0) return 0;
  const std::uint64_t row = static_cast<std::uint64_t>(DibRowBytes(h.biWidth, h.biBitCount));
  const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(h.biHeight)));
  if (row == 0 || row > kMaxScreenPictureBytes || rows > kMaxScreenPictureBytes / row) return 0;
  return row * rows;
}

// The picture the built-in decoder draws onto for its output format: a whole
// picture of the geometry, or what the format says when that is more.
std::uint64_t DecodedPictureBytes(const BITMAPINFOHEADER& out) {
  const std::uint64_t need = PictureBytes(out);
  return need == 0 ? 0 : std::max<std::uint64_t>(need, out.biSizeImage);
}

// A catch-up this long is read and inflated ahead on a second thread;
// shorter ones are over before that would pay for waking it.
constexpr LONG kRunsAheadMinFrames = 32;

// Restoring a checkpoint costs about as much as decoding this many delta
// frames; going on from the picture in hand is better below that.
constexpr LONG kCheckpointMinGain = 8;

}  // namespace

WYXAviFile::WYXAviFile() : m_nOpenMode(OF_SHARE_DENY_WRITE) {
  AVIFileInit();
  Empty();
}

WYXAviFile::~WYXAviFile() {
  Close();
  AVIFileExit();
}

void WYXAviFile::Empty() {
  m_pFile = nullptr;
  m_fileInfo = AVIFILEINFOA{};
  m_bAllKeyFrames = false;
  m_audio.clear();
  m_video.clear();
  m_compressed.clear();
  m_compressed.shrink_to_fit();
  m_nLastFormatChange = -1;
  std::memset(m_formatArea, 0, sizeof m_formatArea);
  PALETTEENTRY halftone[kHalftonePaletteSize];
  GetHalftonePaletteEntries(0, kHalftonePaletteSize, halftone);
  for (int block = 0; block < kMaxStreams; ++block) {
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(m_formatArea + block * kPaletteBlockSize + kHeaderSize);
    for (int k = 0; k < kHalftonePaletteSize; ++k)
      table[k] = RGBQUAD{halftone[k].peBlue, halftone[k].peGreen, halftone[k].peRed, 0};
  }
}

void WYXAviFile::Close() {
  // The checkpoint passes read the file on their own: stop them first.
  for (VideoStream& s : m_video) {
    s.checkpoints.reset();
    s.runsAhead.reset();
  }
  for (AudioStream& s : m_audio)
    if (s.stream) AVIStreamRelease(s.stream);
  for (VideoStream& s : m_video) {
    if (s.decoder) {
      ScreenDecoderEnd(s.decoder);
      ScreenDecoderFree(s.decoder);
    }
    if (s.stream) AVIStreamRelease(s.stream);
  }
  if (m_pFile) AVIFileRelease(m_pFile);
  Empty();
}

void WYXAviFile::ShowOpenFailure(const char* fileName, HRESULT hr) const {
  std::string text = ResString(IDS_AVI_CANNOT_OPEN);
  text += FormatPrintf(" %s (%lx)\n", fileName, static_cast<unsigned long>(static_cast<DWORD>(hr)));
  unsigned reason = 0;
  switch (static_cast<DWORD>(hr)) {
    case 0x80040154u: reason = IDS_AVI_NOT_REGISTERED; break;
    case 0x80044066u: reason = IDS_AVI_BADFORMAT; break;
    case 0x80044067u: reason = IDS_AVI_MEMORY; break;
    case 0x8004406Du: reason = IDS_AVI_FILEREAD; break;
    case 0x8004406Fu: reason = IDS_AVI_FILEOPEN; break;
    default: break;
  }
  if (reason) text += ResString(reason);
  ShowMessageBox(text, MB_OK);
}

bool WYXAviFile::Open(const char* fileName) {
  Close();
  if (!fileName) fileName = "";
  PAVIFILE file = nullptr;
  const HRESULT hr = AVIFileOpenA(&file, fileName, m_nOpenMode, nullptr);
  if (hr != 0 || !file) {
    QLOG("media", "cannot open %s: the AVI file service refused it (0x%08lx)", fileName,
         static_cast<unsigned long>(static_cast<DWORD>(hr != 0 ? hr : AVIERR_FILEOPEN)));
    ShowOpenFailure(fileName, hr != 0 ? hr : AVIERR_FILEOPEN);
    return false;
  }
  m_pFile = file;
  if (AVIFileInfoA(m_pFile, &m_fileInfo, sizeof m_fileInfo) == 0)
    m_bAllKeyFrames = (m_fileInfo.dwCaps & AVIFILECAPS_ALLKEYFRAMES) != 0;

  for (LONG n = 0; n < kMaxStreams; ++n) {
    PAVISTREAM s = nullptr;
    if (AVIFileGetStream(m_pFile, &s, streamtypeAUDIO, n) != 0 || !s) break;
    m_audio.emplace_back().stream = s;
  }
  for (LONG n = 0; n < kMaxStreams; ++n) {
    PAVISTREAM s = nullptr;
    if (AVIFileGetStream(m_pFile, &s, streamtypeVIDEO, n) != 0 || !s) break;
    VideoStream& v = m_video.emplace_back();
    v.stream = s;
    v.reader = ScreenSampleReader(s);
  }

  bool ok = true;
  for (std::size_t i = 0; ok && i < m_audio.size(); ++i) {
    ok = ReadAudioFormat(m_audio[i]);
    if (!ok) QLOG("media", "cannot open %s: the format of sound stream %zu cannot be read", fileName, i);
  }
  for (std::size_t i = 0; ok && i < m_video.size(); ++i) {
    ok = ReadVideoFormat(m_video[i]);
    if (!ok) QLOG("media", "cannot open %s: the format of video stream %zu cannot be read", fileName, i);
  }
  if (!ok) {
    Close();
    return false;
  }
  if (m_audio.empty() && m_video.empty()) {
    QLOG("media", "cannot open %s: no video or sound stream", fileName);
    ShowMessageBox(
        FormatPrintf(LoadResString(IDS_AVI_NO_STREAMS), fileName) + "\r\n\r\n" + ResString(IDS_AVI_DV_UNSUPPORTED),
        MB_OK);
    Close();
    return false;
  }
  return true;
}

bool WYXAviFile::ReadAudioFormat(AudioStream& s) {
  const LONG start = AVIStreamStart(s.stream);
  LONG size = 0;
  if (AVIStreamReadFormat(s.stream, start, nullptr, &size) != 0 || size <= 0) return false;
  try {
    s.format.assign(std::max<std::size_t>(static_cast<std::size_t>(size), sizeof(WAVEFORMATEX)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  LONG got = size;
  if (AVIStreamReadFormat(s.stream, start, s.format.data(), &got) != 0) return false;
  if (AVIStreamInfoA(s.stream, &s.info, sizeof s.info) != 0) return false;
  WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(s.format.data());
  // A plain WAVEFORMAT (14 bytes) has no bit count, a PCMWAVEFORMAT (16) no
  // extra size; whatever follows a short format in our buffer is zeros.
  if (size < 16) wf->wBitsPerSample = 0;
  if (size < 18) wf->cbSize = 0;
  // The extra bytes the format announces must be there: users of the format
  // read cbSize bytes after it.
  if (wf->cbSize > s.format.size() - sizeof(WAVEFORMATEX))
    wf->cbSize = static_cast<WORD>(s.format.size() - sizeof(WAVEFORMATEX));
  s.endTime = AVIStreamSampleToTime(s.stream, start + AVIStreamLength(s.stream));
  return true;
}

bool WYXAviFile::ReadVideoFormat(VideoStream& s) {
  const LONG start = AVIStreamStart(s.stream);
  LONG size = 0;
  if (AVIStreamReadFormat(s.stream, start, nullptr, &size) != 0 || size <= 0) return false;
  try {
    s.format.assign(std::max<std::size_t>(static_cast<std::size_t>(size), kHeaderSize), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  LONG got = size;
  if (AVIStreamReadFormat(s.stream, start, s.format.data(), &got) != 0) return false;
  s.formatSize = size;
  if (AVIStreamInfoA(s.stream, &s.info, sizeof s.info) != 0) return false;

  const BITMAPINFOHEADER* in = Format(s);
  if (in->biCompression == SCREEN_CODEC_FOURCC) {
    // The decoder's output format carries the stream's colour table, so an
    // 8-bit picture can be painted with the colours in force.
    s.outFormat.assign(s.format.begin(), s.format.end());
    BITMAPINFOHEADER* out = OutFormat(s);
    out->biCompression = BI_RGB;
    const std::uint64_t image = PictureBytes(*in) * (in->biPlanes > 1 ? in->biPlanes : 1);
    out->biSizeImage = image <= kMaxScreenPictureBytes ? static_cast<DWORD>(image) : 0;
    s.decoder = ScreenDecoderCreate();
    // A refused format fails each frame instead.
    if (!s.decoder)
      QLOG("media", "out of memory for a screen codec decoder");
    else if (ScreenDecoderBegin(s.decoder, in, out) != ICERR_OK)
      QLOG("media", "the screen codec refuses its format: %d x %d, %u bits; no frame will show", in->biWidth,
           in->biHeight, in->biBitCount);
  }
  return true;
}

const BITMAPINFOHEADER* WYXAviFile::GetVideoFormat(int i) const {
  return i >= 0 && i < GetVideoStreamCount() ? reinterpret_cast<const BITMAPINFOHEADER*>(m_video[i].format.data())
                                             : nullptr;
}

LONG WYXAviFile::GetVideoFormatSize(int i) const {
  return i >= 0 && i < GetVideoStreamCount() ? m_video[i].formatSize : 0;
}

const AVISTREAMINFOA* WYXAviFile::GetVideoStreamInfo(int i) const {
  return i >= 0 && i < GetVideoStreamCount() ? &m_video[i].info : nullptr;
}

bool WYXAviFile::HasBuiltInDecoder(int i) const {
  return i >= 0 && i < GetVideoStreamCount() && m_video[i].decoder != nullptr;
}

const WAVEFORMATEX* WYXAviFile::GetAudioFormat(int i) const {
  return i >= 0 && i < GetAudioStreamCount() ? reinterpret_cast<const WAVEFORMATEX*>(m_audio[i].format.data())
                                             : nullptr;
}

LONG WYXAviFile::GetAudioFormatSize(int i) const {
  return i >= 0 && i < GetAudioStreamCount() ? static_cast<LONG>(m_audio[i].format.size()) : 0;
}

const AVISTREAMINFOA* WYXAviFile::GetAudioStreamInfo(int i) const {
  return i >= 0 && i < GetAudioStreamCount() ? &m_audio[i].info : nullptr;
}

LONG WYXAviFile::GetVideoEndTime(int i) const { return i >= 0 && i < GetVideoStreamCount() ? m_video[i].endTime : 0; }

LONG WYXAviFile::GetAudioEndTime(int i) const { return i >= 0 && i < GetAudioStreamCount() ? m_audio[i].endTime : 0; }

LONG WYXAviFile::VideoSampleToTime(int i, LONG sample) const {
  return i >= 0 && i < GetVideoStreamCount() ? AVIStreamSampleToTime(m_video[i].stream, sample) : -1;
}

const RGBQUAD* WYXAviFile::GetColourTable(int i) const {
  if (i < 0 || i >= GetVideoStreamCount()) return nullptr;
  return reinterpret_cast<const RGBQUAD*>(m_formatArea + i * kPaletteBlockSize + kHeaderSize);
}

PAVISTREAM WYXAviFile::GetVideoStream(int i) const {
  return i >= 0 && i < GetVideoStreamCount() ? m_video[i].stream : nullptr;
}

PAVISTREAM WYXAviFile::GetAudioStream(int i) const {
  return i >= 0 && i < GetAudioStreamCount() ? m_audio[i].stream : nullptr;
}

bool WYXAviFile::OpenVideoStream(int i) {
  if (i < 0 || i >= GetVideoStreamCount()) return false;
  VideoStream& s = m_video[i];
  if (!s.decoder && !s.frame) {
    s.frame = AVIStreamGetFrameOpen(s.stream, nullptr);
    if (!s.frame) {
      QLOG("media", "no decoder for video FourCC %s (stream handler %s)", FourCCText(Format(s)->biCompression).c_str(),
           FourCCText(s.info.fccHandler).c_str());
      char type[5] = {}, handler[5] = {};
      std::memcpy(type, &s.info.fccType, 4);
      std::memcpy(handler, &s.info.fccHandler, 4);
      ShowMessageBox(ResString(IDS_AVI_NO_DECOMPRESSOR) + FormatPrintf(" (%4.4s:%4.4s) ", type, handler) +
                         ResString(IDS_AVI_NO_DECOMPRESSOR_TAIL),
                     MB_OK);
      return false;
    }
  }
  s.endTime = AVIStreamSampleToTime(s.stream, AVIStreamStart(s.stream) + AVIStreamLength(s.stream));
  // Movies whose every frame is a key frame never decode ahead of a jump.
  if (s.decoder && !s.checkpoints && !m_bAllKeyFrames && m_checkpointBudget > 0) {
    int builtIn = 0;
    for (const VideoStream& v : m_video) builtIn += v.decoder != nullptr;
    ScreenCheckpoints::Stream source;
    source.reader = s.reader;
    source.format = s.format;
    source.outFormat = s.outFormat;
    source.firstSample = AVIStreamStart(s.stream);
    source.sampleCount = AVIStreamLength(s.stream);
    s.checkpoints = ScreenCheckpoints::Create(std::move(source), m_checkpointBudget / builtIn, m_bCheckpointPass);
  }
  return true;
}

void WYXAviFile::SetCheckpointOptions(std::size_t budgetBytes, bool backgroundPass) {
  m_checkpointBudget = budgetBytes;
  m_bCheckpointPass = backgroundPass;
}

bool WYXAviFile::GetCheckpointInfo(int i, ScreenCheckpoints::Info* info) const {
  if (i < 0 || i >= GetVideoStreamCount() || !m_video[i].checkpoints) return false;
  if (info) *info = m_video[i].checkpoints->GetInfo();
  return true;
}

void WYXAviFile::WaitForCheckpointPass(int i) {
  if (i >= 0 && i < GetVideoStreamCount() && m_video[i].checkpoints) m_video[i].checkpoints->WaitForPass();
}

bool WYXAviFile::CloseVideoStream(int i) {
  if (i < 0 || i >= GetVideoStreamCount()) return false;
  VideoStream& s = m_video[i];
  s.checkpoints.reset();
  s.runsAhead.reset();
  if (!s.frame) return true;  // built-in streams have no frame object
  if (AVIStreamGetFrameClose(s.frame) != 0) return false;
  s.frame = nullptr;
  return true;
}

bool WYXAviFile::GetVideoFrame(int i, LONG time, BITMAPINFOHEADER** header, BYTE** bits, LONG* last, bool keyFramesOnly,
                               bool* rowsPending) {
  BITMAPINFOHEADER* h = nullptr;
  BYTE* b = nullptr;
  if (header) *header = nullptr;
  if (bits) *bits = nullptr;
  if (rowsPending) *rowsPending = false;
  LONG noLast = -1;
  LONG& L = last ? *last : noLast;
  if (i < 0 || i >= GetVideoStreamCount()) return false;
  VideoStream& s = m_video[i];
  if (time > s.endTime) return false;
  if (time == s.endTime) time = s.endTime - 1;
  if (time < 0) return false;

  LONG d = AVIStreamTimeToSample(s.stream, time);
  // A stream that starts later shows its first picture until it starts.
  d = std::max(d, AVIStreamStart(s.stream));
  if (d < 0 || d == L) return false;
  if (keyFramesOnly && static_cast<LONGLONG>(d) != static_cast<LONGLONG>(L) + 1) {
    const LONG k = s.reader.KeyFrameAtOrBefore(d - 1);
    if (k >= 0) {
      if (d > L) {
        if (L > k || d == k) return false;
        d = k;
      } else {
        d = k;
      }
    }
  }

  if (s.decoder) {
    DecodeFrame(i, d, &h, &b);
  } else if (s.frame) {
    h = static_cast<BITMAPINFOHEADER*>(rowsPending ? AVIStreamGetFrameDeferred(s.frame, d, rowsPending)
                                                   : AVIStreamGetFrame(s.frame, d));
    if (h) b = reinterpret_cast<BYTE*>(h) + s.formatSize;
  }
  L = d;
  if (header) *header = h;
  if (bits) *bits = b;
  if (h) {
    s.changedKnown = s.decoder != nullptr && !s.writtenUnknown;
    s.changed = s.written;
    s.written = RECT{};
    s.writtenUnknown = false;
  }
  if (h && h->biBitCount == 8) return UpdatePalette(i, d, h);
  return false;
}

bool WYXAviFile::ConvertVideoFrameInto(int i, void* dst, std::ptrdiff_t stride) {
  return i >= 0 && i < GetVideoStreamCount() && m_video[i].frame &&
         AVIStreamConvertFrameInto(m_video[i].frame, dst, stride);
}

bool WYXAviFile::GetChangedRect(int i, RECT* rc) const {
  if (i < 0 || i >= GetVideoStreamCount() || rc == nullptr) return false;
  const VideoStream& s = m_video[i];
  if (!s.changedKnown) return false;
  const BITMAPINFOHEADER* out = reinterpret_cast<const BITMAPINFOHEADER*>(s.outFormat.data());
  *rc = s.changed;
  if (rc->bottom > rc->top && out->biHeight > 0) {
    // Bottom-up rows: the first row in memory is the picture's last.
    const LONG rows = out->biHeight;
    *rc = RECT{rc->left, rows - rc->bottom, rc->right, rows - rc->top};
  }
  return true;
}

LONG WYXAviFile::DecodeStart(VideoStream& s, LONG t) {
  const LONG L = s.lastDecoded;
  s.keyStart = -1;
  if (t != 0 && L != t - 1 && !m_bAllKeyFrames) {
    // The key frame at or before t: a key frame codes every pixel, so
    // fetching one needs nothing decoded before it.
    const LONG k = s.reader.KeyFrameAtOrBefore(t);
    if (k >= 0 && k <= t) {
      LONG from = k;
      // Going forward past the key frame, the picture already holds frame L.
      if (L < t && k < L) from = L;
      if (from == k) s.keyStart = k;
      // A checkpoint after the key frame holds the picture decoding from
      // the key frame would reach there.
      if (s.checkpoints && EnsurePicture(s)) {
        const LONG lo =
            static_cast<LONG>(std::min<std::int64_t>(std::int64_t{from} + (from == k ? 1 : kCheckpointMinGain), t));
        const LONG c = s.checkpoints->Restore(lo, t - 1, s.picture.data());
        // A restored (or spoilt) picture changed everywhere.
        if (c != -1) s.writtenUnknown = true;
        if (c >= 0) {
          from = c + 1;
          s.lastDecoded = s.exactAt = c;
          s.exactKey = k;
          s.keyStart = -1;
        } else if (c == -2) {  // the picture is spoilt: start over from the key frame
          from = s.keyStart = k;
          s.lastDecoded = s.exactAt = -1;
        }
      }
      return from;
    }
  } else if (t == 0 && s.checkpoints) {
    if (s.reader.KeyFrameAtOrBefore(0) == 0) s.keyStart = 0;
  }
  return t;
}

bool WYXAviFile::DecodeFrame(int i, LONG t, BITMAPINFOHEADER** header, BYTE** bits) {
  VideoStream& s = m_video[i];
  // The checkpoint pass stands still while this fetch reads and decodes.
  ScreenCheckpoints::ForegroundFetch fetch(s.checkpoints.get());
  bool empty = false;
  const LONG from = DecodeStart(s, t);
  for (LONG f = from; f < t; ++f) {
    if (m_pAbandon && m_pAbandon->load(std::memory_order_relaxed)) return false;
    if (!DecodeOne(i, f, &empty)) return false;
    OfferCheckpoint(s, f, t);
  }
  if (!DecodeOne(i, t, &empty)) return false;
  // An empty sample changes no pixel, but the frames decoded on the way to it
  // (a jump, or a step that skipped frames) may have, and the colours may
  // change with it: the picture is then new.
  if (empty && (s.picture.empty() || (!PictureChangedSinceHandOut(s) && !PaletteChangesAt(s, t)))) return false;
  // Playing on frame by frame, an offer would copy the whole picture on the
  // player's clock (at 4K, a late frame); the pass makes that checkpoint.
  if (from != t || !s.checkpoints || !s.checkpoints->Sweeps()) OfferCheckpoint(s, t, t);
  *header = OutFormat(s);
  *bits = s.picture.data();
  return true;
}

LONG WYXAviFile::SampleForFetch(const VideoStream& s, LONG time) {
  if (time > s.endTime || time < 0) return -1;
  if (time == s.endTime) time = s.endTime - 1;
  if (time < 0) return -1;
  return std::max(AVIStreamTimeToSample(s.stream, time), AVIStreamStart(s.stream));
}

LONG WYXAviFile::FramesToFetch(int i, LONG time, LONG last) {
  if (i < 0 || i >= GetVideoStreamCount()) return 0;
  VideoStream& s = m_video[i];
  if (!s.decoder) return 0;
  const LONG t = SampleForFetch(s, time);
  if (t < 0 || t == last) return 0;
  const LONG L = s.lastDecoded;
  if (t == 0 || L == t - 1 || m_bAllKeyFrames) return 1;
  const LONG k = s.reader.KeyFrameAtOrBefore(t);
  if (k < 0 || k > t) return 1;
  LONG from = L < t && k < L ? L : k;
  if (s.checkpoints) {
    const LONG lo =
        static_cast<LONG>(std::min<std::int64_t>(std::int64_t{from} + (from == k ? 1 : kCheckpointMinGain), t));
    const LONG c = s.checkpoints->Latest(lo, t - 1);
    if (c >= 0) from = c + 1;
  }
  return t - from + 1;
}

LONG WYXAviFile::CatchUp(int i, LONG time, const std::function<bool()>& keepGoing) {
  if (i < 0 || i >= GetVideoStreamCount()) return -1;
  VideoStream& s = m_video[i];
  if (!s.decoder) return 0;
  const LONG t = SampleForFetch(s, time);
  if (t < 0 || s.lastDecoded == t - 1) return 0;
  ScreenCheckpoints::ForegroundFetch fetch(s.checkpoints.get());
  LONG from = t;
  // Going on from where the last slice stopped: the picture holds frame
  // lastDecoded of the stretch that leads to t.
  const LONG k = s.reader.KeyFrameAtOrBefore(t);
  if (s.catchUpTarget == t && k >= 0 && s.lastDecoded >= k && s.lastDecoded < t)
    from = s.lastDecoded + 1;
  else
    from = DecodeStart(s, t);
  s.catchUpTarget = t;
  // A long stretch is read and inflated ahead on a second thread; the frames
  // are still drawn here, one after the other.
  ScreenRunsAhead* ahead = nullptr;
  if (t - from >= kRunsAheadMinFrames && EnsurePicture(s)) {
    if (!s.runsAhead) {
      try {
        s.runsAhead =
            std::make_unique<ScreenRunsAhead>(s.reader, *Format(s), *OutFormat(s), DecodedPictureBytes(*OutFormat(s)));
      } catch (const std::bad_alloc&) {
      }
    }
    ahead = s.runsAhead.get();
  }
  if (ahead) ahead->Begin(from, t);
  bool empty = false;
  bool offered = false;
  for (LONG f = from; f < t; ++f) {
    if (!keepGoing()) return t - f;  // the helper goes on reading ahead for the next slice
    if (!DecodeOne(i, f, &empty, ahead)) {
      if (ahead) ahead->Begin(0, 0);
      return -1;
    }
    // A checkpoint on the way makes later jumps into the stretch just decoded
    // short: one per call (each offer copies the whole picture, so the caller
    // chooses how often by how long it lets a call run) while the pass keeps
    // up with them, and the last one before the target.
    if (!offered && s.checkpoints && s.exactAt == f && f % s.checkpoints->Interval() == 0 &&
        !s.checkpoints->OfferWaiting()) {
      OfferCheckpoint(s, f, f + 1);
      offered = true;
    } else {
      OfferCheckpoint(s, f, t);  // the last position before the target
    }
  }
  if (ahead) ahead->Begin(0, 0);
  return 0;
}

bool WYXAviFile::PictureChangedSinceHandOut(const VideoStream& s) {
  return s.writtenUnknown || (s.written.right > s.written.left && s.written.bottom > s.written.top);
}

bool WYXAviFile::PaletteChangesAt(const VideoStream& s, LONG t) const {
  return OutFormat(s)->biBitCount == 8 && FormatChangeAt(s, t) != m_nLastFormatChange;
}

void WYXAviFile::OfferCheckpoint(VideoStream& s, LONG f, LONG target) {
  if (!s.checkpoints || s.exactAt != f) return;
  const LONG interval = s.checkpoints->Interval();
  // Only the last position before the target: a long catch-up would
  // otherwise copy a picture at every one. Near the key frame a jump is cheap anyway.
  if (f % interval != 0 || target - f >= interval || f - s.exactKey < interval / 2) return;
  s.checkpoints->Offer(f, s.picture.data());
}

bool WYXAviFile::EnsurePicture(VideoStream& s) {
  if (!s.picture.empty()) return true;
  // The decoder writes a whole picture of the output geometry.
  const std::uint64_t image = DecodedPictureBytes(*OutFormat(s));
  if (image == 0 || image > kMaxScreenPictureBytes) return false;
  try {
    s.picture.assign(static_cast<std::size_t>(image), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool WYXAviFile::DecodeOne(int i, LONG f, bool* empty, ScreenRunsAhead* ahead) {
  VideoStream& s = m_video[i];
  *empty = false;
  const BITMAPINFOHEADER* out = OutFormat(s);
  const std::uint64_t image = DecodedPictureBytes(*out);
  // Without room for the picture only empty samples can be decoded.
  const bool bPicture = EnsurePicture(s);
  ScreenSampleReader::Result result = ScreenSampleReader::Result::kFailed;
  RECT w{};
  if (ahead) {
    const ScreenRunsAhead::Runs runs = ahead->Take(f, s.decoder, m_compressed);
    result = runs.result;
    if (result == ScreenSampleReader::Result::kDecoded) {
      if (bPicture)
        DecodeRuns(out, s.picture.data(), runs.data, runs.size, &w);
      else
        result = ScreenSampleReader::Result::kFailed;
    }
  } else {
    result = s.reader.Decode(f, s.decoder, Format(s), out, bPicture ? s.picture.data() : nullptr, bPicture ? image : 0,
                             m_compressed);
    w = ScreenDecoderGetDirtyRect(s.decoder);
  }
  if (result == ScreenSampleReader::Result::kEmpty) {  // "no change": the picture stays as it is
    *empty = true;
    if (s.lastDecoded == f - 1) s.lastDecoded = f;
    // A key frame that codes nothing leaves whatever was there.
    if (s.exactAt == f - 1 && f != s.keyStart)
      s.exactAt = f;
    else if (s.exactAt != f)
      s.exactAt = -1;
    return true;
  }
  if (result == ScreenSampleReader::Result::kFailed) {
    s.lastDecoded = s.exactAt = -1;
    s.writtenUnknown = true;
    return false;
  }
  if (w.right > w.left && w.bottom > w.top) {
    if (s.written.right <= s.written.left || s.written.bottom <= s.written.top)
      s.written = w;
    else
      s.written = RECT{std::min(s.written.left, w.left), std::min(s.written.top, w.top),
                       std::max(s.written.right, w.right), std::max(s.written.bottom, w.bottom)};
  }
  s.lastDecoded = f;
  if (f == s.keyStart) {
    s.exactAt = s.exactKey = f;
  } else if (s.exactAt != f - 1 && s.exactAt != f) {
    s.exactAt = -1;
  } else {
    s.exactAt = f;  // decoding a frame again over its own picture changes nothing
  }
  return true;
}

LONG WYXAviFile::FormatChangeAt(const VideoStream& s, LONG d) {
  LONG f = AVIStreamFindSample(s.stream, d, FIND_PREV | FIND_FORMAT);
  if (f < 0) {
    const LONG g = AVIStreamFindSample(s.stream, 0, FIND_NEXT | FIND_FORMAT);
    if (g != -1 && d < g) f = 0;
  }
  return f;
}

bool WYXAviFile::UpdatePalette(int i, LONG d, BITMAPINFOHEADER* header) {
  VideoStream& s = m_video[i];
  const LONG f = FormatChangeAt(s, d);
  if (f == m_nLastFormatChange) return false;

  // The format is read with the room from this stream's block to the end of
  // the area, but only this stream's block takes its colours: a table
  // longer than 256 entries must not spill into the next stream's palette.
  const LONG room = kFormatAreaSize - i * kPaletteBlockSize;
  BYTE read[kFormatAreaSize];
  LONG size = room;
  if (AVIStreamReadFormat(s.stream, f, read, &size) != 0) return false;
  if (size < static_cast<LONG>(kHeaderSize) || size > room - static_cast<LONG>(kHeaderSize)) return false;
  BYTE* block = m_formatArea + i * kPaletteBlockSize;
  std::memcpy(block, read, std::min<LONG>(size, kPaletteBlockSize));

  // The frame's own colour table ends where its bits begin: at the stream's
  // format size (built-in output formats carry a table of the same size).
  const std::size_t tableRoom = s.formatSize > static_cast<LONG>(kHeaderSize) ? s.formatSize - kHeaderSize : 0;
  const std::size_t n = std::min(static_cast<std::size_t>(size) - kHeaderSize, tableRoom);
  std::memcpy(reinterpret_cast<BYTE*>(header) + kHeaderSize, read + kHeaderSize, n);
  m_nLastFormatChange = f;
  return true;
}

LONG WYXAviFile::AudioTimeToSample(int i, LONG ms) const {
  return i >= 0 && i < GetAudioStreamCount() ? AVIStreamTimeToSample(m_audio[i].stream, ms) : 0;
}

LONG WYXAviFile::AudioSampleToTime(int i, LONG sample) const {
  return i >= 0 && i < GetAudioStreamCount() ? AVIStreamSampleToTime(m_audio[i].stream, sample) : -1;
}

LONG WYXAviFile::GetAudioReadSize(int i) const {
  if (i < 0 || i >= GetAudioStreamCount()) return 0;
  LONG bytes = 0;
  if (AVIStreamRead(m_audio[i].stream, 0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, nullptr) != 0) return 0;
  return bytes > 0 ? bytes : 0;
}

bool WYXAviFile::ReadAudio(int i, LONG* position, void* buffer, LONG* size) {
  // Without a buffer the platform would answer a size query, which must not
  // pass for a read.
  if (i < 0 || i >= GetAudioStreamCount() || !position || !size || !buffer || *size <= 0) return false;
  LONG bytes = 0, samples = 0;
  if (FAILED(AVIStreamRead(m_audio[i].stream, *position, *size, buffer, *size, &bytes, &samples))) return false;
  *size = bytes;
  *position += samples;
  return true;
}

LONG WYXAviFile::GetVideoSampleSize(int i, LONG sample) {
  if (i < 0 || i >= GetVideoStreamCount()) return -1;
  LONG bytes = 0;
  if (FAILED(AVIStreamRead(m_video[i].stream, sample, 1, nullptr, 0, &bytes, nullptr))) return -1;
  return bytes;
}
