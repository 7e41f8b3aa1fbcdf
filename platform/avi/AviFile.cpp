/*
 * Implements the AVI file service's entry points on top of AviFileParser, AviStreamData and
 * AviFrameDecompressor. AVIFileOpenA opens the file as a RiffFile, lets the parser fill an
 * AviFileObject's content, and hands that object out as the file handle. AVIFileGetStream wraps
 * one parsed stream's shared AviStreamData in a new AviStreamObject, so a stream handle can
 * outlive its file handle. Stream queries, reads and format requests forward to AviStreamData.
 * Opening needs an AVIFileInit in force, counted under a mutex, and std::bad_alloc becomes
 * AVIERR_MEMORY or a null result at each entry point.
 */
#include "platform/avi/AviFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/avi/AviFileParser.h"
#include "platform/avi/AviFrameDecompressor.h"
#include "platform/avi/AviStreamData.h"
#include "platform/base/Log.h"

// The object behind a PAVIFILE. refs starts at 1 for the opener, and AVIFileRelease deletes the
// object at 0. Each parsed stream also holds its own reference to the RiffFile.
struct AviFileObject {
  std::atomic<DWORD> refs{1};
  std::shared_ptr<RiffFile> file;
  AviFileContent content;
};

// The object behind a PAVISTREAM. Each AVIFileGetStream call makes one, starting with a single
// reference; deleting it drops only this handle's share of the stream data.
struct AviStreamObject {
  std::atomic<DWORD> refs{1};
  // Keeps the descriptor and the index alive on its own, whatever is released first.
  std::shared_ptr<const AviStreamData> data;
};

namespace {

// Guards g_initCount, the number of AVIFileInit calls not yet matched by an AVIFileExit.
std::mutex g_initLock;
int g_initCount = 0;

bool ServiceInitialised() {
  std::lock_guard<std::mutex> lock(g_initLock);
  return g_initCount > 0;
}

}  // namespace

void AVIFileInit() {
  std::lock_guard<std::mutex> lock(g_initLock);
  ++g_initCount;
}

void AVIFileExit() {
  std::lock_guard<std::mutex> lock(g_initLock);
  // An unmatched AVIFileExit leaves the count at 0 instead of letting it go negative.
  if (g_initCount > 0) --g_initCount;
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, void* /*handler*/) {
  if (!file) return AVIERR_BADPARAM;
  *file = nullptr;
  // Checked after *file is cleared, so every failure from here on leaves the caller's handle null.
  if (!ServiceInitialised()) {
    QLOG("platform", "AVI file service used before AVIFileInit");
    return REGDB_E_CLASSNOTREG;
  }
  // Any write, read-write or create bit refuses the open before the name is looked at; OF_READ and
  // OF_SHARE_DENY_WRITE pass.
  if (mode & (OF_WRITE | OF_READWRITE | OF_CREATE)) return AVIERR_READONLY;
  if (!name) return AVIERR_FILEOPEN;
  try {
    // The source is shared: the file object keeps it, and the parser and every stream take
    // references of their own.
    auto source = std::make_shared<RiffFile>();
    if (!source->Open(name)) {
      QLOG("platform", "cannot open %s: %s", name, std::strerror(errno));
      return AVIERR_FILEOPEN;
    }
    // Held in a unique_ptr until Parse succeeds, so a refused parse frees the partly filled
    // content on return.
    auto object = std::make_unique<AviFileObject>();
    object->file = source;
    AviFileParser parser(source);
    const HRESULT hr = parser.Parse(object->content);
    if (hr != AVIERR_OK) {
      // The result is logged as its unsigned 32-bit pattern (AVIERR_BADFORMAT shows as
      // 0x80044066), followed by the first reason the parser gave.
      QLOG("platform", "%s refused (0x%08lx): %s", name, static_cast<unsigned long>(static_cast<DWORD>(hr)),
           parser.Why());
      return hr;
    }
    *file = object.release();
    return AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  }
}

HRESULT AVIFileInfoA(PAVIFILE file, AVIFILEINFOA* info, LONG size) {
  if (!file) return AVIERR_BADHANDLE;
  if (!info || size < 0) return AVIERR_BADPARAM;
  const AviMainHeader& m = file->content.mainHeader;
  AVIFILEINFOA fi{};
  fi.dwMaxBytesPerSec = m.dwMaxBytesPerSec;
  fi.dwFlags = m.dwFlags;
  fi.dwCaps = AVIFILECAPS_CANREAD;
  // ALLKEYFRAMES is set only when every stream reports AllKeyFrames. A file without streams also
  // gets it, because the loop never clears the flag.
  bool allKeys = true;
  for (const auto& s : file->content.streams)
    if (!s->AllKeyFrames()) allKeys = false;
  if (allKeys) fi.dwCaps |= AVIFILECAPS_ALLKEYFRAMES;
  fi.dwStreams = static_cast<DWORD>(file->content.streams.size());
  fi.dwSuggestedBufferSize = m.dwSuggestedBufferSize;
  fi.dwWidth = m.dwWidth;
  fi.dwHeight = m.dwHeight;
  // The main header gives microseconds per frame, so a rate of 1000000 over that scale is frames
  // per second: 40000 µs per frame gives 1000000 / 40000 = 25.
  fi.dwScale = m.dwMicroSecPerFrame;
  fi.dwRate = 1000000;
  // dwTotalFrames counts the first RIFF part only, or is a placeholder: the
  // frames present are those of the first video stream.
  fi.dwLength = m.dwTotalFrames;
  // The first video stream's bounded length replaces dwTotalFrames; with no video stream the main
  // header's count stays.
  for (const auto& s : file->content.streams)
    if (s->IsVideo()) {
      fi.dwLength = static_cast<DWORD>(s->length);
      break;
    }
  // At most 63 characters are copied into the zero-initialised record, so the name stays
  // terminated.
  std::strncpy(fi.szFileType, "AVI file", sizeof fi.szFileType - 1);
  // Only the first size bytes of the record are written, so a caller with a smaller structure gets
  // a prefix. A size of 0 writes nothing and still succeeds.
  std::memcpy(info, &fi, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof fi));
  return AVIERR_OK;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index) {
  if (!stream) return AVIERR_BADPARAM;
  *stream = nullptr;
  if (!file) return AVIERR_BADHANDLE;
  if (index < 0) return AVIERR_NODATA;
  LONG seen = 0;
  for (const auto& s : file->content.streams) {
    if (fccType != 0 && s->header.fccType != fccType) continue;
    // seen counts only streams of the wanted type. With fccType vids and index 1, the second video
    // stream is picked even when sound streams lie between.
    if (seen++ != index) continue;
    try {
      // Each call makes a new handle with its own count, even for the same stream; the
      // AviStreamData is shared through the shared_ptr.
      auto* object = new AviStreamObject;
      object->data = s;
      *stream = object;
      return AVIERR_OK;
    } catch (const std::bad_alloc&) {
      return AVIERR_MEMORY;
    }
  }
  return AVIERR_NODATA;
}

DWORD AVIFileRelease(PAVIFILE file) {
  if (!file) return 0;
  // The decrement is atomic, and the caller whose release takes the count to 0 deletes the object.
  const DWORD left = --file->refs;
  if (left == 0) delete file;
  return left;
}

DWORD AVIStreamRelease(PAVISTREAM stream) {
  if (!stream) return 0;
  const DWORD left = --stream->refs;
  if (left == 0) delete stream;
  return left;
}

// -1 stands for a null handle. For a real stream this is the start value bounded in FinishIndex,
// not the raw header field.
LONG AVIStreamStart(PAVISTREAM stream) { return stream ? stream->data->start : -1; }

LONG AVIStreamLength(PAVISTREAM stream) { return stream ? stream->data->length : -1; }

HRESULT AVIStreamInfoA(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size) {
  if (!stream) return AVIERR_BADHANDLE;
  if (!info || size < 0) return AVIERR_BADPARAM;
  const AviStreamData& s = *stream->data;
  AVISTREAMINFOA si{};
  si.fccType = s.header.fccType;
  si.fccHandler = s.header.fccHandler;
  si.dwFlags = s.header.dwFlags;
  si.wPriority = s.header.wPriority;
  si.wLanguage = s.header.wLanguage;
  si.dwScale = s.header.dwScale;
  si.dwRate = s.header.dwRate;
  // Start and length are the bounded values kept by the stream, not the header's dwStart and
  // dwLength.
  si.dwStart = static_cast<DWORD>(s.start);
  si.dwLength = static_cast<DWORD>(s.length);
  si.dwInitialFrames = s.header.dwInitialFrames;
  si.dwSuggestedBufferSize = s.header.dwSuggestedBufferSize;
  si.dwQuality = s.header.dwQuality;
  si.dwSampleSize = s.header.dwSampleSize;
  si.rcFrame.left = s.header.rcFrame.left;
  si.rcFrame.top = s.header.rcFrame.top;
  si.rcFrame.right = s.header.rcFrame.right;
  si.rcFrame.bottom = s.header.rcFrame.bottom;
  si.dwFormatChangeCount = static_cast<DWORD>(s.paletteChanges.size());
  std::strncpy(si.szName, s.name.c_str(), sizeof si.szName - 1);
  std::memcpy(info, &si, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof si));
  return AVIERR_OK;
}

LONG AVIStreamSampleToTime(PAVISTREAM stream, LONG sample) { return stream ? stream->data->SampleToTime(sample) : -1; }

LONG AVIStreamTimeToSample(PAVISTREAM stream, LONG time) { return stream ? stream->data->TimeToSample(time) : -1; }

LONG AVIStreamFindSample(PAVISTREAM stream, LONG pos, LONG flags) {
  return stream ? stream->data->FindSample(pos, flags) : -1;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG pos, void* format, LONG* formatSize) {
  if (!stream) return AVIERR_BADHANDLE;
  if (!formatSize) return AVIERR_BADPARAM;
  const AviStreamData& s = *stream->data;
  // Without a buffer, only the size of the stored format is reported; no palette change is applied
  // to work it out.
  if (!format) {
    *formatSize = static_cast<LONG>(s.format.size());
    return AVIERR_OK;
  }
  try {
    std::vector<BYTE> current;
    if (!s.FormatAt(pos, current)) return AVIERR_FILEREAD;
    // A zero or negative *formatSize gives room 0. Nothing is copied, and the call reports
    // AVIERR_BUFFERTOOSMALL with the full size unless the format is empty.
    const std::size_t room = *formatSize > 0 ? static_cast<std::size_t>(*formatSize) : 0;
    std::memcpy(format, current.data(), std::min(room, current.size()));
    *formatSize = static_cast<LONG>(current.size());
    return room < current.size() ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  }
}

HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                      LONG* samplesRead) {
  // Both counts are zeroed for a null handle, so a caller that reads them after the error sees
  // nothing read.
  if (!stream) {
    if (bytes) *bytes = 0;
    if (samplesRead) *samplesRead = 0;
    return AVIERR_BADHANDLE;
  }
  return stream->data->Read(start, samples, buffer, bufferSize, bytes, samplesRead);
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* /*wanted*/) {
  if (!stream) return nullptr;
  try {
    // Create may give null when the stream has no decompressor; release then passes that null on
    // as the result.
    return AviFrameDecompressor::Create(stream->data).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* AVIStreamGetFrame(PGETFRAME frame, LONG pos) {
  if (!frame) return nullptr;
  try {
    return frame->GetFrame(pos);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LONG AVIStreamIndexLength(PAVISTREAM stream) {
  if (!stream) return -1;
  const std::size_t n = stream->data->chunks.size();
  // A chunk count beyond LONG's range is clamped to its maximum. Entries past that count cannot be
  // reached through AVIStreamIndexEntry.
  return n > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) ? std::numeric_limits<LONG>::max()
                                                                        : static_cast<LONG>(n);
}

bool AVIStreamIndexEntry(PAVISTREAM stream, LONG n, ULONGLONG* offset, DWORD* size, bool* key) {
  // n is checked against the chunk count before indexing, and each output pointer may be null to
  // skip that field.
  if (!stream || n < 0 || static_cast<std::size_t>(n) >= stream->data->chunks.size()) return false;
  const AviIndexedChunk& c = stream->data->chunks[static_cast<std::size_t>(n)];
  if (offset) *offset = c.offset;
  if (size) *size = c.size;
  if (key) *key = c.key;
  return true;
}

// Set by the parser for each stream whose chunks came from its OpenDML indexes.
bool AVIStreamIndexedByOpenDml(PAVISTREAM stream) { return stream && stream->data->indexedByOpenDml; }

void* AVIStreamGetFrameDeferred(PGETFRAME frame, LONG pos, bool* rowsPending) {
  bool pending = false;
  void* block = nullptr;
  if (frame) {
    try {
      block = frame->GetFrameDeferred(pos, &pending);
    } catch (const std::bad_alloc&) {
      block = nullptr;
    }
  }
  // rowsPending is reported only together with a returned block, so a failed call never leaves
  // rows marked pending.
  if (rowsPending) *rowsPending = block != nullptr && pending;
  return block;
}

bool AVIStreamConvertFrameInto(PGETFRAME frame, void* dst, std::ptrdiff_t stride) {
  return frame && dst && frame->ConvertInto(dst, stride);
}

HRESULT AVIStreamGetFrameClose(PGETFRAME frame) {
  if (!frame) return AVIERR_BADHANDLE;
  // Deletes the decompressor made by AVIStreamGetFrameOpen, and with it the block its frame calls
  // returned.
  delete frame;
  return AVIERR_OK;
}
