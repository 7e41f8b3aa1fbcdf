/*
 * Builds, for AVI files above the size threshold, a flat per-stream table of chunk offsets and
 * sizes from the OpenDML super and standard indexes, then serves sample reads and key-frame
 * searches from it when the platform's own calls fail. Open walks the RIFF tree with WalkChunks,
 * which hands each chunk to OnChunk; the main header sizes the stream records, each 'strl' list
 * advances a stream counter shared through the walk, and each 'indx' chunk fills that stream's
 * table through ReadSuperIndex. Malformed input throws IndexError, which only Open catches, and
 * every refusal ends in Reset, so the object is either built and active or empty.
 */
#include "media/WYXAviFile20.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/avi/AviRecords.h"
#include "platform/base/Log.h"

namespace {

// Raised by the walk on a file this reader refuses; caught by Open only.
class IndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refusals that carry a reason go through here and unwind to Open's handler, which keeps the text
// as the last error.
[[noreturn]] void Raise(const char* text) { throw IndexError(text); }

// Fields of the main and stream headers as copied here: from the chunk
// header on, so each sits 8 bytes after its place in the record.
constexpr std::size_t kMainHeaderStreams = RiffChunk::kHeaderBytes + offsetof(AviMainHeader, dwStreams);
constexpr std::size_t kStreamHeaderType = RiffChunk::kHeaderBytes + offsetof(AviStreamHeader, fccType);
constexpr std::size_t kStreamHeaderHandler = RiffChunk::kHeaderBytes + offsetof(AviStreamHeader, fccHandler);
constexpr std::size_t kStreamHeaderLength = RiffChunk::kHeaderBytes + offsetof(AviStreamHeader, dwLength);
constexpr std::size_t kStreamHeaderSampleSize = RiffChunk::kHeaderBytes + offsetof(AviStreamHeader, dwSampleSize);
// The assertion pins the copied layout: the accessors below read these fixed offsets from a
// 64-byte copy, so a change in the record definitions fails the build instead of reading the wrong
// bytes.
static_assert(kMainHeaderStreams == 32 && kStreamHeaderType == 8 && kStreamHeaderHandler == 12 &&
              kStreamHeaderLength == 40 && kStreamHeaderSampleSize == 52);

// AVI files nest three or four lists deep; a crafted file could nest lists
// until the walk's recursion runs out of stack, so deeper lists are skipped.
constexpr int kMaxListDepth = 16;

}  // namespace

// Each accessor decodes a little-endian field of the stream header copied by OnChunk; before that
// copy the zeroed array makes them return 0, so a stream without a header has no type and a sample
// size of 0.
FOURCC WYXAviFile20::StreamRecord::Type() const { return LeFields(header).U32(kStreamHeaderType); }
FOURCC WYXAviFile20::StreamRecord::Handler() const { return LeFields(header).U32(kStreamHeaderHandler); }
DWORD WYXAviFile20::StreamRecord::Length() const { return LeFields(header).U32(kStreamHeaderLength); }
DWORD WYXAviFile20::StreamRecord::SampleSize() const { return LeFields(header).U32(kStreamHeaderSampleSize); }

WYXAviFile20::WYXAviFile20() = default;

// Closing the file and freeing the tables on destruction goes through the same path as a refused
// Open.
WYXAviFile20::~WYXAviFile20() { Reset(); }

UINT WYXAviFile20::GetOpenFlags() const { return 32; }

// Open refuses files at or below the threshold while this is true; an override returning false
// lets smaller files be indexed too.
bool WYXAviFile20::IndexLargeFilesOnly() const { return true; }

// The count is 0 until an 'avih' chunk has been copied, and again after Reset.
DWORD WYXAviFile20::DeclaredStreams() const { return LeFields(m_mainHeader).U32(kMainHeaderStreams); }

void WYXAviFile20::Reset() {
  m_streams.clear();
  // shrink_to_fit releases the capacity of the stream records, not just their contents, so a large
  // index from the previous file does not stay allocated.
  m_streams.shrink_to_fit();
  m_videoStreams.clear();
  m_audioStreams.clear();
  m_file.Close();
  // Zeroing the copied main header returns DeclaredStreams to 0, so a 'strl' list met before the
  // next 'avih' is refused by WalkChunks.
  std::memset(m_mainHeader, 0, sizeof m_mainHeader);
  m_bActive = false;
}

HRESULT WYXAviFile20::Open(const char* fileName) {
  // Starting from Reset means a second Open never mixes tables of two files, and every early
  // return below leaves the object inactive.
  Reset();
  m_strLastError.clear();
  if (!fileName) return E_FAIL;
  // The share-deny-write flag has no counterpart here; the file is read-only.
  (void)GetOpenFlags();
  if (!m_file.Open(fileName)) {
    QLOG("media", "large-file index: cannot open %s", fileName);
    Reset();
    return E_FAIL;
  }
  const ULONGLONG length = m_file.Size();
  const bool large = length > kOpenDmlIndexThresholdBytes;
  // This refusal sets no last-error text.
  if (IndexLargeFilesOnly() && !large) {
    Reset();
    return E_FAIL;
  }
  try {
    FoundFlags found;
    // The counter starts at -1 so that the first 'strl' list makes it 0; chunks met before any
    // stream list see -1, and OnChunk refuses a stream header or index there.
    int stream = -1;
    // Only a failure returned by OnChunk comes back as a failed HRESULT; read errors and the end
    // of the top-level chunks both end the walk with S_FALSE, so whether the file was usable is
    // judged by the found flags below.
    const HRESULT hr = WalkChunks(0, length, 0, stream, found);
    if (FAILED(hr)) {
      QLOG("media",
           "large-file index refused: an index cannot be read (0x%08lx); the file service reads the file through its "
           "own index",
           static_cast<unsigned long>(static_cast<DWORD>(hr)));
      Reset();
      return hr;
    }
    // Active only when a main header, at least one stream header and at least one super index were
    // seen; a file without any 'indx' chunk is left to the platform.
    if (found.mainHeader && found.streamHeader && found.index) {
      QLOG("media", "large-file index of %s: %d streams, %llu bytes", fileName, GetStreamCount(),
           static_cast<unsigned long long>(length));
      m_bActive = true;
      return S_OK;
    }
    QLOG("media", "large-file index not built: no %s; the file service reads the file through its own index",
         !found.mainHeader     ? "main header"
         : !found.streamHeader ? "stream header"
                               : "OpenDML super index");
    Reset();
    return E_FAIL;
  } catch (const IndexError& e) {
    m_strLastError = e.what();
  } catch (const std::bad_alloc&) {
    m_strLastError = "new[] failed";
  }
  QLOG("media", "large-file index refused: %s; the file service reads the file through its own index",
       m_strLastError.c_str());
  Reset();
  return E_FAIL;
}

HRESULT WYXAviFile20::ReadAt(void* buffer, ULONGLONG count, ULONGLONG offset) {
  return m_file.ReadAt(buffer, count, offset) ? S_OK : E_FAIL;
}

// Reports each sibling chunk to OnChunk before descending into it, so a 'strl' list has advanced
// the stream counter before its 'strh' and 'indx' are reached. The 'movi' list is never entered,
// so sample data is not visited; lists past the depth limit are reported but not entered.
HRESULT WYXAviFile20::WalkChunks(ULONGLONG start, ULONGLONG end, int depth, int& stream, FoundFlags& found) {
  ULONGLONG pos = start;
  while (pos < end) {
    BYTE head[RiffChunk::kHeaderBytes];
    // A header that cannot be read, such as one straddling the end of the file, ends this level
    // quietly rather than failing Open.
    if (FAILED(ReadAt(head, sizeof head, pos))) return S_FALSE;
    const RiffChunk chunk = RiffChunk::FromHeader(head, pos);
    const FOURCC id = chunk.id;
    const ULONGLONG chunkEnd = chunk.End();
    const bool isList = chunk.IsList();
    FOURCC listType = 0;
    if (isList) {
      BYTE type[4];
      if (FAILED(ReadAt(type, sizeof type, chunk.DataStart()))) return S_FALSE;
      listType = LeFields(type).U32(0);
      // The check comes before the list's contents are walked: with a main header declaring 2
      // streams, the third 'strl' makes the counter 2, which is not below 2, and Open is refused.
      if (listType == kFourCCStrl) {
        ++stream;
        if (static_cast<LONGLONG>(stream) >= static_cast<LONGLONG>(DeclaredStreams()))
          Raise("More streams actually present than indicated in AVIMAINHEADER");
      }
    } else if (depth == 0) {
      // At the top level only lists are expected; any other chunk ends the whole walk, so data
      // after it is not searched.
      return S_FALSE;
    }
    const HRESULT hr = OnChunk(id, pos, stream, found);
    if (FAILED(hr)) return hr;
    // Child chunks start after the list's header and type, and the shared counter and flags carry
    // into the nested walk.
    if (isList && listType != kFourCCMovi && depth < kMaxListDepth)
      WalkChunks(pos + RiffChunk::kListHeaderBytes, chunkEnd, depth + 1, stream, found);
    pos = chunk.Next();
  }
  return S_FALSE;
}

// The offset is that of the chunk header itself, so each copy below includes the 8-byte chunk
// header, matching the offsets defined at the top. Chunks other than main header, stream header
// and super index are accepted without action.
HRESULT WYXAviFile20::OnChunk(FOURCC id, ULONGLONG offset, int stream, FoundFlags& found) {
  if (id == kFourCCAvih) {
    found.mainHeader = true;
    const HRESULT hr = ReadAt(m_mainHeader, sizeof m_mainHeader, offset);
    if (FAILED(hr)) return hr;
    const DWORD streams = DeclaredStreams();
    // A count of 0 or above kMaxStreams is refused; the accepted count sizes m_streams, and a
    // second 'avih' replaces all stream records.
    if (streams < 1 || streams > kMaxStreams) Raise("Invalid number of streams");
    m_streams.assign(streams, StreamRecord{});
    return S_OK;
  }
  if (id == kFourCCStrh) {
    found.streamHeader = true;
    // The counter must name an existing record: a header before any 'strl' (counter -1) or after
    // the declared count is refused rather than written out of bounds.
    if (stream < 0 || stream >= GetStreamCount()) Raise("stream header outside a stream list");
    StreamRecord& record = m_streams[static_cast<size_t>(stream)];
    const HRESULT hr = ReadAt(record.header, sizeof record.header, offset);
    if (FAILED(hr)) return hr;
    if (record.Type() == streamtypeVIDEO) {
      m_videoStreams.push_back(stream);
      // The stream is recorded as video before the codec check, but the throw discards the whole
      // index through Open's Reset.
      if (record.Handler() != SCREEN_CODEC_FOURCC) Raise("video codec is NOT WYXC");
    } else if (record.Type() == streamtypeAUDIO) {
      m_audioStreams.push_back(stream);
    }
    return S_OK;
  }
  if (id == kFourCCIndx) {
    found.index = true;
    if (stream < 0 || stream >= GetStreamCount()) Raise("index outside a stream list");
    // Clearing first means a second 'indx' for the same stream replaces its table instead of
    // appending to it.
    m_streams[static_cast<size_t>(stream)].entries.clear();
    return ReadSuperIndex(offset, stream);
  }
  return S_OK;
}

// Works in two passes over the standard indexes: the first sums their entry counts and checks
// their placement without storing anything, the second reserves the table once and appends every
// entry, its offset made absolute by that standard index's base. A placement that cannot be read
// returns E_FAIL, while counts or layouts this reader does not support raise.
HRESULT WYXAviFile20::ReadSuperIndex(ULONGLONG offset, int stream) {
  BYTE head[32];
  HRESULT hr = ReadAt(head, sizeof head, offset);
  if (FAILED(hr)) return hr;
  const LeFields superHead(head);
  if (superHead.U16(8) != 4) Raise("AVISUPERINDEX::wLongsPerEntry != 4");
  if (superHead.U8(10) != 0) Raise("only AVISUPERINDEX::SubType 0 supported");
  if (superHead.U8(11) != 0) Raise("only AVISUPERINDEX::bIndexType == AVI_INDEX_OF_INDEXES supported");
  const DWORD superEntries = superHead.U32(12);
  if (superEntries > kMaxSuperIndexEntries) Raise("too many superindex entries");

  // Sizes are computed in 64 bits and must fit in the file before anything
  // is allocated for them: a crafted count must not buy memory.
  const ULONGLONG superBytes = 32 + 16 * static_cast<ULONGLONG>(superEntries);
  const ULONGLONG fileLength = m_file.Size();
  // Written as a subtraction so the sum cannot wrap: it requires offset + superBytes to be at most
  // the file length.
  if (superBytes > fileLength || offset > fileLength - superBytes) return E_FAIL;
  std::vector<BYTE> super;
  try {
    super.resize(static_cast<size_t>(superBytes));
  } catch (const std::bad_alloc&) {
    Raise("new[] failed");
  }
  hr = ReadAt(super.data(), superBytes, offset);
  if (FAILED(hr)) return hr;

  // Every entry of a standard index takes 8 bytes of the file, so no honest
  // index holds more entries than the file has room for. Standard indexes
  // must also lie in the file and apart from each other: a super index that
  // lists one standard index many times would claim its entries again each
  // time.
  const ULONGLONG maxEntries = fileLength / 8;
  const LeFields superFields(super);
  ULONGLONG total = 0;
  std::vector<std::pair<ULONGLONG, ULONGLONG>> ranges;
  ranges.reserve(superEntries);
  for (DWORD i = 0; i < superEntries; ++i) {
    // Super index entries are 16 bytes each after the 32-byte header, with the standard index's
    // file offset in their first 8 bytes; entry 2 starts at byte 64.
    const ULONGLONG stdOffset = superFields.U64(32 + 16 * static_cast<size_t>(i));
    BYTE stdHead[32];
    hr = ReadAt(stdHead, sizeof stdHead, stdOffset);
    if (FAILED(hr)) return hr;
    const DWORD n = LeFields(stdHead).U32(12);
    total += n;
    if (total > maxEntries) Raise("too many subindex entries");
    const ULONGLONG bytes = 32 + 8 * static_cast<ULONGLONG>(n);
    // The 32-byte header having been read, stdOffset lies within the file, so this subtraction
    // cannot wrap.
    if (bytes > fileLength - stdOffset) return E_FAIL;  // its entries cannot be read
    // Ranges are half-open, from the standard index's header to the end of its entries.
    ranges.emplace_back(stdOffset, stdOffset + bytes);
  }
  std::sort(ranges.begin(), ranges.end());
  // After sorting by start, each range must begin at or after the end of the one before it; ranges
  // that only touch are accepted.
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) Raise("standard indexes overlap");

  std::vector<IndexEntry>& table = m_streams[static_cast<size_t>(stream)].entries;
  try {
    // The reservation is bounded by the file size through maxEntries, and the table was cleared by
    // OnChunk, so the second pass never reallocates it.
    table.reserve(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    Raise("new[] failed");
  }

  std::vector<BYTE> entries;
  for (DWORD i = 0; i < superEntries; ++i) {
    const ULONGLONG stdOffset = superFields.U64(32 + 16 * static_cast<size_t>(i));
    BYTE stdHead[32];
    hr = ReadAt(stdHead, sizeof stdHead, stdOffset);
    if (FAILED(hr)) return hr;
    const LeFields stdFields(stdHead);
    const DWORD n = stdFields.U32(12);
    // This per-index limit is checked only in this pass; the first pass bounded the sum.
    if (n > kMaxStandardIndexEntries) Raise("too many subindex entries");
    // The index may have changed between the passes (the file is shared for
    // reading); the table never grows past what the first pass allowed.
    if (table.size() + n > total) Raise("too many subindex entries");
    // The base at byte 20 of the header is added to each entry's 32-bit offset: an entry with
    // offset 1000 under base 0x40000000 points to 0x400003E8.
    const ULONGLONG base = stdFields.U64(20);
    const ULONGLONG bytes = 8 * static_cast<ULONGLONG>(n);
    try {
      // The buffer is reused between standard indexes and sized to the current one.
      entries.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
      Raise("new[] failed");
    }
    hr = ReadAt(entries.data(), bytes, stdOffset + 32);
    if (FAILED(hr)) return hr;
    const LeFields entryFields(entries);
    for (DWORD k = 0; k < n; ++k) {
      const size_t e = 8 * static_cast<size_t>(k);
      // The size word is kept whole, key-frame bit included; readers mask it with kNotKeyFrame.
      table.push_back(IndexEntry{base + entryFields.U32(e), entryFields.U32(e + 4)});
    }
  }
  return S_OK;
}

// With a fixed sample size, first and count are in samples that may share a chunk, and the table
// is walked to find where sample first lies; otherwise each table entry is one sample and first
// indexes the table directly. With a null buffer only sizes are reported. The output counts are
// updated after every chunk read, so on a later failure they still report what the buffer already
// holds.
HRESULT WYXAviFile20::ReadSamples(int stream, LONG first, LONG count, void* buffer, LONG bufferSize, LONG* bytes,
                                  LONG* samples) {
  if (bytes) *bytes = 0;
  if (samples) *samples = 0;
  // The stream must be below both the declared count and the number of records.
  if (!m_bActive || stream < 0 || m_streams.empty() || static_cast<DWORD>(stream) >= DeclaredStreams() ||
      stream >= GetStreamCount())
    return E_FAIL;
  const StreamRecord& record = m_streams[static_cast<size_t>(stream)];
  const std::vector<IndexEntry>& table = record.entries;
  if (first < 0) return E_FAIL;
  if (buffer && bufferSize < 0) return E_FAIL;
  LONGLONG gotBytes = 0;
  LONGLONG gotSamples = 0;
  BYTE* out = static_cast<BYTE*>(buffer);

  const DWORD sampleSize = record.SampleSize();
  if (sampleSize != 0) {
    if (!buffer) {
      // With a length of 1000 samples, first 990 and count 20, n is 10, and a sample size of 4
      // gives 40 bytes; a first past the length gives 0 and still succeeds.
      const LONGLONG left = static_cast<LONGLONG>(record.Length()) - first;
      const LONGLONG n = std::max<LONGLONG>(0, std::min<LONGLONG>(count, left));
      const LONGLONG size = n * sampleSize;
      if (size > std::numeric_limits<LONG>::max()) return E_FAIL;
      if (bytes) *bytes = static_cast<LONG>(size);
      if (samples) *samples = static_cast<LONG>(n);
      return S_OK;
    }
    // Whole samples only: a 10-byte buffer with 4-byte samples holds 2.
    LONGLONG wanted = std::min<LONGLONG>(bufferSize / sampleSize, count);
    if (table.empty()) return E_FAIL;
    LONGLONG skip = first;
    for (const IndexEntry& e : table) {
      if (wanted <= 0) break;
      // 4096-byte chunks of 4-byte samples hold 1024 each, so first 1500 skips the first chunk and
      // starts 476 samples into the second, at its offset plus 1904 bytes.
      const LONGLONG inChunk = (e.sizeWord & ~kNotKeyFrame) / sampleSize;
      if (inChunk <= skip) {
        skip -= inChunk;
        continue;
      }
      const LONGLONG take = std::min(inChunk - skip, wanted);
      const ULONGLONG n = static_cast<ULONGLONG>(take) * sampleSize;
      const HRESULT hr = ReadAt(out + gotBytes, n, e.offset + static_cast<ULONGLONG>(skip) * sampleSize);
      if (FAILED(hr)) return hr;
      gotBytes += static_cast<LONGLONG>(n);
      gotSamples += take;
      wanted -= take;
      skip = 0;
      if (bytes) *bytes = static_cast<LONG>(gotBytes);
      if (samples) *samples = static_cast<LONG>(gotSamples);
    }
    // A count of 0 or a first past the indexed chunks reads nothing and fails.
    return gotSamples > 0 ? S_OK : E_FAIL;
  }

  if (count < 1) return E_FAIL;
  // Computed in 64 bits so first + count cannot overflow LONG; a range reaching past the table is
  // cut at its end.
  const LONGLONG end = std::min<LONGLONG>(static_cast<LONGLONG>(first) + count, static_cast<LONGLONG>(table.size()));
  for (LONGLONG i = first; i < end; ++i) {
    const IndexEntry& e = table[static_cast<size_t>(i)];
    const LONGLONG size = e.sizeWord & ~kNotKeyFrame;
    // A size query must not report a chunk the file cannot hold: callers
    // size their buffers by it.
    if (!m_file.Contains(e.offset, static_cast<ULONGLONG>(size))) return E_FAIL;
    if (buffer) {
      // A chunk that does not fit stops the read before it, so the buffer holds only whole chunks.
      if (gotBytes + size > bufferSize) break;
      const HRESULT hr = ReadAt(out + gotBytes, static_cast<ULONGLONG>(size), e.offset);
      if (FAILED(hr)) return hr;
    } else if (gotBytes + size > std::numeric_limits<LONG>::max()) {
      break;
    }
    gotBytes += size;
    ++gotSamples;
    if (bytes) *bytes = static_cast<LONG>(gotBytes);
    if (samples) *samples = static_cast<LONG>(gotSamples);
  }
  return gotSamples > 0 ? S_OK : E_FAIL;
}

HRESULT WYXAviFile20::ReadVideo(PAVISTREAM stream, int n, LONG first, LONG count, void* buffer, LONG bufferSize,
                                LONG* bytes, LONG* samples) {
  // A non-negative platform result, S_FALSE included, is returned unchanged; only a failure falls
  // back to the index, which maps the n-th video stream to its ordinal among all streams.
  const HRESULT hr = AVIStreamRead(stream, first, count, buffer, bufferSize, bytes, samples);
  if (hr >= 0) return hr;
  if (m_bActive && n >= 0 && n < GetVideoStreamCount())
    return ReadSamples(m_videoStreams[static_cast<size_t>(n)], first, count, buffer, bufferSize, bytes, samples);
  return E_FAIL;
}

HRESULT WYXAviFile20::ReadAudio(PAVISTREAM stream, int n, LONG first, LONG count, void* buffer, LONG bufferSize,
                                LONG* bytes, LONG* samples) {
  const HRESULT hr = AVIStreamRead(stream, first, count, buffer, bufferSize, bytes, samples);
  if (hr >= 0) return hr;
  if (m_bActive && n >= 0 && n < GetAudioStreamCount())
    return ReadSamples(m_audioStreams[static_cast<size_t>(n)], first, count, buffer, bufferSize, bytes, samples);
  return E_FAIL;
}

LONG WYXAviFile20::FindKeyFrameBefore(PAVISTREAM stream, int n, LONG sample) {
  // The minimum LONG is rejected because sample - 1 would overflow.
  if (sample == std::numeric_limits<LONG>::min()) return -1;
  const LONG k = AVIStreamFindSample(stream, sample - 1, FIND_PREV | FIND_KEY);
  if (k >= 0) return k;
  return FindKeyFrameInIndex(n, sample);
}

// An inactive object or out-of-range n gives -1. A fixed-sample-size stream treats every sample as
// a key frame, so sample returns unchanged (negatives as 0). Otherwise the table is scanned back
// from sample, clamped to the last entry, for an entry with bit 31 clear; with 10 entries and
// sample 25 the scan starts at entry 9. An empty table, a negative sample or no key frame found
// all give 0.
LONG WYXAviFile20::FindKeyFrameInIndex(int n, LONG sample) const {
  if (!m_bActive || n < 0 || n >= GetVideoStreamCount()) return -1;
  const int s = m_videoStreams[static_cast<size_t>(n)];
  if (s < 0 || static_cast<DWORD>(s) >= DeclaredStreams() || m_streams.empty() || s >= GetStreamCount()) return -1;
  const StreamRecord& record = m_streams[static_cast<size_t>(s)];
  if (record.SampleSize() != 0) return sample < 0 ? 0 : sample;
  const std::vector<IndexEntry>& table = record.entries;
  if (table.empty() || sample < 0) return 0;
  for (LONGLONG i = std::min<LONGLONG>(sample, static_cast<LONGLONG>(table.size()) - 1); i >= 0; --i)
    if ((table[static_cast<size_t>(i)].sizeWord & kNotKeyFrame) == 0) return static_cast<LONG>(i);
  return 0;
}

int WYXAviFile20::GetVideoStreamOrdinal(int n) const {
  return n >= 0 && n < GetVideoStreamCount() ? m_videoStreams[static_cast<size_t>(n)] : -1;
}

int WYXAviFile20::GetAudioStreamOrdinal(int n) const {
  return n >= 0 && n < GetAudioStreamCount() ? m_audioStreams[static_cast<size_t>(n)] : -1;
}

// The pointer stays valid only until the next Reset or Open, which clear m_streams.
const std::vector<WYXAviFile20::IndexEntry>* WYXAviFile20::GetIndex(int stream) const {
  return stream >= 0 && stream < GetStreamCount() ? &m_streams[static_cast<size_t>(stream)].entries : nullptr;
}
