/*
 * Serves one AVI stream from its gathered index: chunk lookup, sample/time conversion, key-frame
 * and palette searches, reads and the format at a position. Callers pass absolute positions; each
 * method subtracts start for an index-relative sample and adds it back to results, clamped to
 * INT32_MAX. FinishIndex must run once the chunks are gathered, since it builds keySamples, resets
 * learned-key state and sets start and length. Fixed-sample-size streams map many samples to a
 * chunk through firstSample; others have one chunk per sample. When the index recorded no key
 * flags, key frames are learned lazily under m_keyLock.
 */
#include "platform/avi/AviStreamData.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/avi/BitmapRecords.h"
#include "platform/base/SoundFormat.h"

namespace {

using Int128 = __int128;

// Exact, unclamped time of a sample in ms, rounded half away from zero.
Int128 ExactTime(std::int64_t sample, DWORD scale, DWORD rate) {
  // Example: sample 1, scale 1, rate 2000 gives num 1000 and q = (2000 + 2000) / 4000 = 1, so half
  // a millisecond rounds up. Sample -1 rounds the magnitude and then negates, giving -1.
  const Int128 num = static_cast<Int128>(sample) * 1000 * scale;
  const Int128 mag = num < 0 ? -num : num;
  const Int128 q = (mag * 2 + rate) / (static_cast<Int128>(rate) * 2);
  return num < 0 ? -q : q;
}

LONG ClampLong(Int128 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

}  // namespace

void AviStreamData::FinishIndex() {
  keySamples.clear();
  // Only variable-size streams with recorded keys get keySamples; there the chunk number equals
  // the sample number.
  if (!FixedSampleSize() && keysRecorded) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
      if (chunks[i].key) keySamples.push_back(static_cast<std::int64_t>(i));
  }
  {
    std::lock_guard lock(m_keyLock);
    // The learned table holds one kKeyUnknown per chunk only when keys must be learned. Otherwise
    // it is empty, which makes ReportKeyFrame ignore reports and FindLearnedKey find nothing.
    m_learnedKeys.assign(keysRecorded || FixedSampleSize() ? 0 : chunks.size(), kKeyUnknown);
    m_noKeyBelow = 0;
  }
  // A dwStart above INT32_MAX becomes 0, so start stays a non-negative LONG.
  start = header.dwStart > static_cast<DWORD>(INT32_MAX) ? 0 : static_cast<LONG>(header.dwStart);
  // The header's dwLength is what the writer meant to write: a placeholder
  // when it could not seek back, too large when the file was cut. Only the
  // samples the file holds can be played.
  length = static_cast<LONG>(std::min<std::int64_t>(indexedSamples, INT32_MAX - start));
}

// Lets a later decode mark relative sample s as key. Lowering m_noKeyBelow reopens that sample to
// backward searches: after a failed search set it to 50, a report of 20 drops it to 20.
void AviStreamData::ReportKeyFrame(std::int64_t s) const {
  if (keysRecorded) return;
  std::lock_guard lock(m_keyLock);
  if (s < 0 || s >= static_cast<std::int64_t>(m_learnedKeys.size())) return;
  m_learnedKeys[s] = kKeyYes;
  m_noKeyBelow = std::min(m_noKeyBelow, s);
}

// Expects m_keyLock to be held, as FindLearnedKey does. Each sample is classified once and cached.
// It is set to kKeyNo before the read, so a failed read or parse stays "not key".
bool AviStreamData::IsLearnedKey(std::int64_t s) const {
  const AviIndexedChunk& c = chunks[s];
  if (c.size == 0) return false;  // "no change" holds no picture
  BYTE& known = m_learnedKeys[s];
  if (known == kKeyUnknown) {
    known = kKeyNo;
    // Creation is tried once; a null parser is not retried, and every later sample then stays
    // kKeyNo.
    if (!m_keyParserTried) {
      m_keyParserTried = true;
      BITMAPINFOHEADER h{};
      // A short format leaves the missing header fields zero. Bytes after the header go to the
      // parser as extradata.
      std::memcpy(&h, format.data(), std::min(format.size(), sizeof h));
      const std::size_t extra = format.size() > sizeof h ? format.size() - sizeof h : 0;
      m_keyParser =
          AviKeyFrameParser::Create(h, header.fccHandler, std::span<const BYTE>(format.data() + sizeof h, extra));
    }
    if (m_keyParser) {
      // A picture's headers come first; its coded body tells nothing more.
      constexpr DWORD kParsedBytes = 64 * 1024;
      // A 200000-byte chunk is parsed from its first 65536 bytes only.
      std::vector<BYTE> head(std::min(c.size, kParsedBytes));
      if (file->ReadAt(head.data(), head.size(), c.offset) && m_keyParser->IsKeyFrame(head)) known = kKeyYes;
    }
  }
  return known == kKeyYes;
}

LONG AviStreamData::FindLearnedKey(std::int64_t rel, bool next) const {
  std::lock_guard lock(m_keyLock);
  // Limited by both sizes, so an empty learned table gives n = 0 and no result.
  const std::int64_t n = static_cast<std::int64_t>(std::min<std::size_t>(chunks.size(), m_learnedKeys.size()));
  std::int64_t found = -1;
  if (next) {
    for (std::int64_t s = rel; s < n && found < 0; ++s)
      if (IsLearnedKey(s)) found = s;
  } else {
    // Every sample down to m_noKeyBelow is classified on the way, so a
    // search that finds nothing need not look there again.
    const std::int64_t top = std::min(rel, n - 1);
    for (std::int64_t s = top; s >= m_noKeyBelow && found < 0; --s)
      if (IsLearnedKey(s)) found = s;
    // Example: a search from 40 that finds nothing sets m_noKeyBelow to 41. A later search from 60
    // then scans only 60 down to 41.
    if (found < 0) m_noKeyBelow = std::max(m_noKeyBelow, top + 1);
  }
  return found < 0 ? -1 : static_cast<LONG>(std::min<std::int64_t>(found + start, INT32_MAX));
}

LONG AviStreamData::SampleToTime(LONG sample) const {
  // A zero rate or scale makes every time unknown (-1).
  if (header.dwRate == 0 || header.dwScale == 0) return -1;
  return ClampLong(ExactTime(sample, header.dwScale, header.dwRate));
}

LONG AviStreamData::TimeToSample(LONG time) const {
  if (header.dwRate == 0 || header.dwScale == 0) return -1;
  // The largest s with SampleToTime(s) <= time; times rise with s.
  std::int64_t lo = INT32_MIN, hi = INT32_MAX;
  // When even INT32_MIN maps after time, no sample fits, and INT32_MIN is returned.
  if (ExactTime(lo, header.dwScale, header.dwRate) > time) return INT32_MIN;
  while (lo < hi) {
    // Taking the upper midpoint makes lo = mid always progress when hi = lo + 1. Example: scale 1,
    // rate 30, time 50 gives sample 1 (33 ms), because sample 2 is 67 ms.
    const std::int64_t mid = lo + (hi - lo + 1) / 2;
    if (ExactTime(mid, header.dwScale, header.dwRate) <= time)
      lo = mid;
    else
      hi = mid - 1;
  }
  return static_cast<LONG>(lo);
}

std::int64_t AviStreamData::ChunkOfSample(std::int64_t s) const {
  if (s < 0 || s >= indexedSamples) return -1;
  if (!FixedSampleSize()) return s < static_cast<std::int64_t>(chunks.size()) ? s : -1;
  // Requires chunks sorted by firstSample. The chunk before the first one starting after s is the
  // only candidate.
  auto it = std::upper_bound(chunks.begin(), chunks.end(), s,
                             [](std::int64_t v, const AviIndexedChunk& c) { return v < c.firstSample; });
  if (it == chunks.begin()) return -1;
  --it;
  // Example: with sample size 4, a chunk at firstSample 100 of 400 bytes covers 100..199. For s =
  // 200, with the next chunk at 250, s falls in the gap and the result is -1.
  if (s >= it->firstSample + it->size / header.dwSampleSize) return -1;
  return it - chunks.begin();
}

LONG AviStreamData::FindSample(LONG pos, LONG flags) const {
  std::int64_t rel = static_cast<std::int64_t>(pos) - start;
  bool next = (flags & FIND_NEXT) != 0;
  // The position and direction are overridden: the search runs forward from the first sample.
  if (flags & FIND_FROM_START) {
    rel = 0;
    next = true;
  }
  const auto result = [this](std::int64_t s) -> LONG {
    return s < 0 ? -1 : static_cast<LONG>(std::min<std::int64_t>(s + start, INT32_MAX));
  };

  // Palette changes must be in sample order, because the backward scan stops at the first one
  // after rel.
  if (flags & FIND_FORMAT) {
    if (!next) {
      std::int64_t found = -1;
      for (const AviPaletteChangeRef& c : paletteChanges) {
        if (c.sample > rel) break;
        found = c.sample;
      }
      return result(found);
    }
    for (const AviPaletteChangeRef& c : paletteChanges)
      if (c.sample >= rel) return result(c.sample);
    return -1;
  }

  if (!next && (rel < 0 || rel >= indexedSamples)) return -1;  // past the index: not known here
  if (next && rel >= indexedSamples) return -1;
  // A forward search from before the index starts at its first sample.
  if (next && rel < 0) rel = 0;

  if (flags & FIND_ANY) {  // a sample holding data
    // With a fixed sample size every sample holds data and counts as key, so rel itself is
    // returned.
    if (FixedSampleSize()) return result(rel);
    if (next) {
      for (std::int64_t s = rel; s < static_cast<std::int64_t>(chunks.size()); ++s)
        if (chunks[s].size) return result(s);
      return -1;
    }
    for (std::int64_t s = rel; s >= 0; --s)
      if (chunks[s].size) return result(s);
    return -1;
  }

  // Key frames (also the default kind).
  if (FixedSampleSize()) return result(rel);
  if (!keysRecorded) return FindLearnedKey(rel, next);
  if (next) {
    // Example: keySamples {0, 30, 60} and rel 45 give 60 forward. The upper_bound below gives 30
    // backward.
    auto it = std::lower_bound(keySamples.begin(), keySamples.end(), rel);
    return it == keySamples.end() ? -1 : result(*it);
  }
  auto it = std::upper_bound(keySamples.begin(), keySamples.end(), rel);
  if (it == keySamples.begin()) return -1;
  return result(*(it - 1));
}

HRESULT AviStreamData::Read(LONG pos, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                            LONG* samplesRead) const {
  if (bytes) *bytes = 0;
  if (samplesRead) *samplesRead = 0;
  // For fixed-size streams, AVISTREAMREAD_CONVENIENT means the rest of the current chunk; for
  // others it means one sample.
  if (samples < AVISTREAMREAD_CONVENIENT) return AVIERR_BADPARAM;
  const std::int64_t rel = static_cast<std::int64_t>(pos) - start;
  // Sound read before a later start is served as silence by ReadBeforeStart.
  if (rel < 0 && pos >= 0 && FixedSampleSize() && !IsVideo())
    return ReadBeforeStart(rel, samples, buffer, bufferSize, bytes, samplesRead);
  if (rel < 0) return AVIERR_BADPARAM;
  if (rel >= indexedSamples) return AVIERR_NODATA;  // beyond the index
  if (samples == 0) return AVIERR_OK;
  const std::int64_t room = std::max<LONG>(bufferSize, 0);
  auto* out = static_cast<BYTE*>(buffer);
  std::int64_t gotBytes = 0, gotSamples = 0;

  if (FixedSampleSize()) {
    const std::int64_t ss = header.dwSampleSize;
    std::int64_t ci = ChunkOfSample(rel);
    if (ci < 0) return AVIERR_NODATA;
    std::int64_t within = rel - chunks[ci].firstSample;
    // Example: sample size 4 and a chunk at firstSample 100 of 400 bytes. With rel 150, within is
    // 50 and a convenient read wants 50 samples.
    std::int64_t want = samples == AVISTREAMREAD_CONVENIENT ? chunks[ci].size / ss - within
                                                            : std::min<std::int64_t>(samples, indexedSamples - rel);
    // Keeps the byte count within a LONG.
    want = std::min<std::int64_t>(want, INT32_MAX / ss);
    // A null buffer only reports the sizes that would be read.
    if (!buffer) {
      if (bytes) *bytes = static_cast<LONG>(want * ss);
      if (samplesRead) *samplesRead = static_cast<LONG>(want);
      return AVIERR_OK;
    }
    want = std::min(want, room / ss);
    if (want <= 0) return AVIERR_BUFFERTOOSMALL;
    // Reading continues into the following chunks from their first byte; only the first chunk is
    // entered at within.
    while (gotSamples < want && ci < static_cast<std::int64_t>(chunks.size())) {
      const AviIndexedChunk& c = chunks[ci];
      const std::int64_t inChunk = c.size / ss - within;
      const std::int64_t take = std::min(inChunk, want - gotSamples);
      if (take > 0) {
        if (!file->ReadAt(out + gotBytes, static_cast<std::size_t>(take * ss),
                          c.offset + static_cast<std::uint64_t>(within * ss)))
          return AVIERR_FILEREAD;
        gotBytes += take * ss;
        gotSamples += take;
      }
      within = 0;
      ++ci;
    }
  } else {
    const std::int64_t count = samples == AVISTREAMREAD_CONVENIENT ? 1 : samples;
    for (std::int64_t s = rel; s < rel + count && s < static_cast<std::int64_t>(chunks.size()); ++s) {
      const AviIndexedChunk& c = chunks[s];
      // Stops before the byte total exceeds a LONG.
      if (gotBytes + c.size > INT32_MAX) break;
      if (buffer) {
        // Only whole samples are copied. The first sample that does not fit ends the read, and if
        // none fit the result is AVIERR_BUFFERTOOSMALL.
        if (gotBytes + c.size > room) break;
        if (c.size && !file->ReadAt(out + gotBytes, c.size, c.offset)) return AVIERR_FILEREAD;
      }
      gotBytes += c.size;
      ++gotSamples;
    }
    if (gotSamples == 0) return AVIERR_BUFFERTOOSMALL;
  }
  if (bytes) *bytes = static_cast<LONG>(gotBytes);
  if (samplesRead) *samplesRead = static_cast<LONG>(gotSamples);
  return AVIERR_OK;
}

HRESULT AviStreamData::ReadBeforeStart(std::int64_t rel, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                                       LONG* samplesRead) const {
  // A sound stream that starts later is silent until it starts: the reads
  // stop at the start, so the stream's own samples follow in the next read.
  const std::int64_t ss = header.dwSampleSize;
  const std::int64_t gap = -rel;
  std::int64_t want = samples;
  if (samples == AVISTREAMREAD_CONVENIENT)
    want = chunks.empty() ? gap : std::max<std::int64_t>(1, chunks.front().size / ss);
  // Example: start 1000 and pos 900 give a gap of 100. A 500-sample read returns 100 silent
  // samples, and the next read at 1000 gets real data.
  want = std::min({want, gap, static_cast<std::int64_t>(INT32_MAX) / ss});
  if (want == 0) return AVIERR_OK;
  if (buffer) {
    want = std::min<std::int64_t>(want, std::max<LONG>(bufferSize, 0) / ss);
    if (want <= 0) return AVIERR_BUFFERTOOSMALL;
    // The fill is the byte coding zero level: 0 for other PCM, 0x80 for unsigned 8-bit PCM, and
    // the usual silent codes for A-law and mu-law.
    BYTE silence = 0;
    if (format.size() >= sizeof(WAVEFORMAT)) {
      WAVEFORMAT wf;
      std::memcpy(&wf, format.data(), sizeof wf);
      WORD bits = 0;
      // Bits per sample are read only when a PCMWAVEFORMAT fits; otherwise 8-bit PCM is not
      // recognised.
      if (format.size() >= sizeof(PCMWAVEFORMAT)) std::memcpy(&bits, format.data() + sizeof(WAVEFORMAT), 2);
      if (wf.wFormatTag == WAVE_FORMAT_PCM && bits == 8) silence = 0x80;
      if (wf.wFormatTag == WAVE_FORMAT_ALAW) silence = 0xD5;
      if (wf.wFormatTag == WAVE_FORMAT_MULAW) silence = 0xFF;
    }
    std::memset(buffer, silence, static_cast<std::size_t>(want * ss));
  }
  if (bytes) *bytes = static_cast<LONG>(want * ss);
  if (samplesRead) *samplesRead = static_cast<LONG>(want);
  return AVIERR_OK;
}

bool AviStreamData::FormatAt(LONG pos, std::vector<BYTE>& out) const {
  out = format;
  if (!IsVideo() || paletteChanges.empty() || format.size() < sizeof(BITMAPINFOHEADER)) return true;
  const std::int64_t rel = static_cast<std::int64_t>(pos) - start;
  // At most 256 entries, and only as many as the format's colour table holds.
  const std::size_t entries = std::min<std::size_t>((format.size() - sizeof(BITMAPINFOHEADER)) / 4, 256);
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(out.data() + sizeof(BITMAPINFOHEADER));
  BYTE chunk[4 + 256 * 4];
  // Changes up to pos are applied in order, so later ones overwrite earlier ones.
  for (const AviPaletteChangeRef& c : paletteChanges) {
    if (c.sample > rel) break;
    const std::size_t size = std::min<std::size_t>(c.size, sizeof chunk);
    // Chunks that are unreadable or shorter than their 4-byte header are skipped.
    if (size < 4 || !file->ReadAt(chunk, size, c.offset)) continue;
    const std::size_t first = chunk[0];
    // A count byte of 0 means 256, limited to the entries the chunk actually carries.
    const std::size_t count = std::min<std::size_t>(chunk[1] ? chunk[1] : 256, (size - 4) / 4);
    for (std::size_t i = 0; i < count && first + i < entries; ++i) {
      const BYTE* pe = chunk + 4 + i * 4;  // red, green, blue, flags
      // Each palette entry's red, green, blue order is reversed into RGBQUAD's blue, green, red,
      // and the reserved byte is zeroed.
      RGBQUAD q{pe[2], pe[1], pe[0], 0};
      std::memcpy(&table[first + i], &q, sizeof q);
    }
  }
  return true;
}

bool AviStreamData::ReadChunk(std::size_t chunk, std::vector<BYTE>& out) const {
  if (chunk >= chunks.size()) return false;
  out.resize(chunks[chunk].size);
  // A zero-size chunk succeeds without a read.
  return chunks[chunk].size == 0 || file->ReadAt(out.data(), out.size(), chunks[chunk].offset);
}

bool AviStreamData::AllKeyFrames() const {
  if (!IsVideo() || FixedSampleSize()) return true;
  // Without recorded keys, or with an index shorter than the stream, key frames cannot be proven.
  if (indexedSamples < length || !keysRecorded) return false;
  for (const AviIndexedChunk& c : chunks)
    if (c.size && !c.key) return false;
  return true;
}
