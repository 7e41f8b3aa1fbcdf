/*
 * Builds an AviFileContent from a RIFF AVI file. Parse checks the RIFF header, reads the hdrl list
 * through ParseHdrl and ParseStrl, and notes the first movi list, the idx1 chunk and any later
 * AVIX parts. It then picks where each stream's chunk index comes from: streams with an OpenDML
 * super index are read first, and the movi lists after their last indexed chunk are walked for
 * what those indexes left out. The other streams come from idx1, or from a walk of every movi list
 * when idx1 is missing or unusable. Every candidate chunk passes through AddChunk and
 * AddStreamChunk, and palette changes are placed on samples once all indexes are done.
 */
#include "platform/avi/AviFileParser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/avi/AviFile.h"
#include "platform/avi/BitmapRecords.h"
#include "platform/base/Log.h"
#include "platform/base/SoundFormat.h"

namespace {

// The largest strf accepted; ParseStrl refuses a bigger one before allocating anything for it.
constexpr std::size_t kMaxFormatSize = 1 << 20;
// ParseHdrl logs and skips any stream list beyond this count rather than refusing the file.
constexpr std::size_t kMaxStreams = 100;  // chunk ids carry two digits

}  // namespace

HRESULT AviFileParser::Parse(AviFileContent& content) {
  try {
    const std::uint64_t fileSize = m_file->Size();
    BYTE riff[12] = {};
    // At most 12 bytes are read, and a shorter file is judged by what it has.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 12));
    if (have > 0 && !m_file->ReadAt(riff, have, 0)) return Refuse(AVIERR_FILEREAD, "cannot read the file header");
    // Too short to tell: a read that came up short, unless it is plainly something else.
    const LeFields head(std::span<const BYTE>(riff, have));
    // The order of the checks matters: a short file that does not start with RIFF is BADFORMAT,
    // but one that starts with RIFF and ends before the form type is FILEREAD. For example, an
    // 8-byte file starting with RIFF passes this check, skips the next and fails at the length
    // check.
    if (have >= 4 && head.U32(0) != kFourCCRiff) return Refuse(AVIERR_BADFORMAT, "not a RIFF file");
    if (have >= 12 && head.U32(8) != kFourCCAvi) return Refuse(AVIERR_BADFORMAT, "a RIFF file, but not AVI");
    if (have < 12) return Refuse(AVIERR_FILEREAD, "shorter than a RIFF header");
    const DWORD riffSize = head.U32(4);
    // The size must at least cover the 4-byte form type that was already read.
    if (riffSize < 4) return Refuse(AVIERR_BADFORMAT, "RIFF size below 4");
    // Writers that stopped early leave a size that runs past the end.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(8ull + riffSize, fileSize);

    bool hdrl = false;
    for (std::uint64_t pos = 12; pos + 8 <= riffEnd;) {
      RiffChunk c;
      // An unreadable chunk header ends the top-level walk; whether that is fatal depends on
      // whether hdrl was found.
      if (!m_file->ReadChunkHeader(pos, c)) break;
      if (c.id == kFourCCList) {
        FOURCC t = 0;
        // A list too small to hold its type, or whose type cannot be read, ends the walk. Before
        // hdrl this means the file ends within its headers.
        if (c.dataSize < 4 || !m_file->ReadFourCC(c.DataStart(), t)) {
          if (!hdrl) return Refuse(AVIERR_FILEREAD, "the file ends before the header list");
          break;
        }
        // Only the first hdrl is parsed. Unlike the RIFF size, the hdrl list must lie wholly
        // within the file.
        if (t == kFourCCHdrl && !hdrl) {
          if (c.End() > fileSize) return Refuse(AVIERR_FILEREAD, "the header list runs past the end of the file");
          const HRESULT hr = ParseHdrl(c.DataStart() + 4, c.End(), content);
          if (hr != AVIERR_OK) return hr;
          hdrl = true;
        } else if (t == kFourCCMovi && m_movi.empty()) {
          m_movi.push_back({c.DataStart(), std::min(c.End(), fileSize)});
        }
      } else if (c.id == kFourCCIdx1 && !m_hasIdx1) {
        m_hasIdx1 = true;
        m_idx1Data = c.DataStart();
        m_idx1Size = std::min(c.dataSize, fileSize - std::min(fileSize, c.DataStart()));
      }
      pos = c.Next();
    }
    if (!hdrl) return Refuse(AVIERR_BADFORMAT, "no header list (hdrl)");
    // AVIX parts begin after the first RIFF chunk, with its size rounded up to even: riffSize 1001
    // gives 8 + 1001 + 1 = 1010. They are looked for only when a first movi list exists.
    if (!m_movi.empty()) FindAvixParts(8ull + riffSize + (riffSize & 1));

    const std::size_t n = content.streams.size();
    m_truncated.assign(n, false);
    m_fromOpenDml.assign(n, false);
    m_superIndex.resize(n);
    // Every stream starts with the all-key rule; the loop below gives variable-size video a rule
    // of its own.
    m_keyRule.assign(n, AviKeyFrameRule::kAllKey);
    // Each chunk takes at least its 8-byte header.
    m_entryBudget = fileSize / RiffChunk::kHeaderBytes + 1;
    for (std::size_t i = 0; i < n; ++i) {
      const AviStreamData& s = *content.streams[i];
      if (s.IsVideo() && !s.FixedSampleSize()) {
        BITMAPINFOHEADER h;
        // ParseStrl refused video formats shorter than BITMAPINFOHEADER, so this copy stays within
        // the format.
        std::memcpy(&h, s.format.data(), sizeof h);
        m_keyRule[i] = KeyFrameRuleFor(h, s.header.fccHandler);
      }
    }

    // allOpenDml stays false when there are no streams, or when any stream lacks a usable OpenDML
    // index.
    bool allOpenDml = n > 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Only streams whose strl held an indx chunk try the OpenDML path.
      if (m_superIndex[i].id == kFourCCIndx) m_fromOpenDml[i] = IndexFromOpenDml(content, static_cast<int>(i));
      allOpenDml = allOpenDml && m_fromOpenDml[i];
    }
    // Runs before idx1 and the full walk. m_tailWalk makes AddChunk take chunks only for OpenDML
    // streams, so this walk only extends their lists.
    if (!m_movi.empty()) IndexTailAfterOpenDml(content);
    // With no movi list there is nothing more to index; streams keep only what their OpenDML
    // indexes gave.
    if (m_movi.empty()) {
    } else if (allOpenDml) {
      // The OpenDML indexes list no palette changes, and idx1 only those of
      // the first part: a palettised movie's movi lists are walked for them.
      bool palettised = false;
      for (const auto& s : content.streams)
        if (s->IsVideo() && s->format.size() >= sizeof(BITMAPINFOHEADER) && s->format[14] <= 8) palettised = true;
      // With palettesOnly, AddChunk sees only palette chunks, so the OpenDML chunk lists stay as
      // they are.
      if (palettised) IndexFromMovi(content, true);
    } else if (!(m_hasIdx1 && IndexFromIdx1(content))) {
      // idx1 had no entries, could not be read, or matched neither offset base. Its palette
      // changes, the budget and the other streams' chunks are reset, so the walk starts from
      // nothing for those streams while OpenDML streams keep theirs.
      m_paletteChanges.clear();
      m_entryBudget = fileSize / RiffChunk::kHeaderBytes + 1;
      for (std::size_t i = 0; i < n; ++i) {
        if (m_fromOpenDml[i]) continue;
        AviStreamData& s = *content.streams[i];
        s.chunks.clear();
        s.indexedSamples = 0;
        m_truncated[i] = false;
      }
      QLOG("platform", "no usable idx1 index: the movi lists are walked instead");
      IndexFromMovi(content, false);
    }
    if (m_collapsed) QLOG("platform", "index entries that do not move forward through the file were left out");
    // Runs once, after every index is complete, because placing a change needs each stream's final
    // chunk list.
    PlacePaletteChanges(content);
    for (std::size_t i = 0; i < n; ++i) content.streams[i]->indexedByOpenDml = m_fromOpenDml[i];
    // FinishIndex comes last, after indexedByOpenDml is set for each stream.
    for (auto& s : content.streams) s->FinishIndex();
    return AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return Refuse(AVIERR_MEMORY, "out of memory");
  }
}

// Walks the top-level chunks after the first RIFF part, one per extra part, and stops at the first
// that cannot be read or is not RIFF AVIX. From each part only its first movi list is added,
// clipped to the part and to the file.
void AviFileParser::FindAvixParts(std::uint64_t from) {
  const std::uint64_t fileSize = m_file->Size();
  for (std::uint64_t pos = from; pos + RiffChunk::kListHeaderBytes <= fileSize;) {
    RiffChunk c;
    FOURCC type = 0;
    if (!m_file->ReadChunkHeader(pos, c) || c.id != kFourCCRiff || c.dataSize < 4 ||
        !m_file->ReadFourCC(c.DataStart(), type) || type != kFourCCAvix)
      return;
    const std::uint64_t end = std::min(c.End(), fileSize);
    for (std::uint64_t p = c.DataStart() + 4; p + RiffChunk::kListHeaderBytes <= end;) {
      RiffChunk m;
      FOURCC t = 0;
      if (!m_file->ReadChunkHeader(p, m)) break;
      if (m.id == kFourCCList && m.dataSize >= 4 && m_file->ReadFourCC(m.DataStart(), t) && t == kFourCCMovi) {
        m_movi.push_back({m.DataStart(), std::min(m.End(), end)});
        break;
      }
      p = m.Next();
    }
    pos = c.Next();
  }
}

// Walks the hdrl list. A chunk running past the list is FILEREAD when it also runs past the file,
// which is a cut file, and BADFORMAT otherwise.
HRESULT AviFileParser::ParseHdrl(std::uint64_t start, std::uint64_t end, AviFileContent& content) {
  bool avih = false;
  for (std::uint64_t pos = start; pos + 8 <= end;) {
    RiffChunk c;
    if (!m_file->ReadChunkHeader(pos, c)) return Refuse(AVIERR_FILEREAD, "cannot read a chunk of the header list");
    if (c.End() > end)
      return c.End() > m_file->Size() ? Refuse(AVIERR_FILEREAD, "a header chunk runs past the end of the file")
                                      : Refuse(AVIERR_BADFORMAT, "a header chunk runs past its list");
    if (c.id == kFourCCAvih) {
      // The header is zeroed first, so a shorter avih leaves its missing fields 0. A longer one is
      // read only as far as the struct, and a second avih overwrites the first.
      std::memset(&content.mainHeader, 0, sizeof content.mainHeader);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.dataSize, sizeof(AviMainHeader)));
      if (!m_file->ReadAt(&content.mainHeader, n, c.DataStart()))
        return Refuse(AVIERR_FILEREAD, "cannot read the main header");
      avih = true;
    } else if (c.id == kFourCCList && c.dataSize >= 4) {
      FOURCC type = 0;
      if (!m_file->ReadFourCC(c.DataStart(), type)) return Refuse(AVIERR_FILEREAD, "cannot read a list type");
      if (type == kFourCCStrl) {
        // A strl before avih refuses the file rather than being skipped.
        if (!avih) return Refuse(AVIERR_BADFORMAT, "a stream list before the main header (avih)");
        if (content.streams.size() < kMaxStreams) {
          const HRESULT hr = ParseStrl(c.DataStart() + 4, c.End(), content);
          if (hr != AVIERR_OK) return hr;
        } else {
          QLOG("platform", "stream lists after the first %zu are ignored", kMaxStreams);
        }
      }
    }
    pos = c.Next();
  }
  return avih ? AVIERR_OK : Refuse(AVIERR_BADFORMAT, "no main header (avih)");
}

// Builds one stream from its strl. Only the first strh, strf and indx count, while each strn
// replaces the name.
HRESULT AviFileParser::ParseStrl(std::uint64_t start, std::uint64_t end, AviFileContent& content) {
  auto s = std::make_shared<AviStreamData>();
  s->file = m_file;
  bool strh = false, strf = false;
  RiffChunk indx;
  for (std::uint64_t pos = start; pos + 8 <= end;) {
    RiffChunk c;
    if (!m_file->ReadChunkHeader(pos, c)) return Refuse(AVIERR_FILEREAD, "cannot read a chunk of a stream list");
    if (c.End() > end) return Refuse(AVIERR_BADFORMAT, "a chunk runs past its stream list");
    if (c.id == kFourCCStrh && !strh) {
      if (c.dataSize < 48)
        return Refuse(AVIERR_BADFORMAT,
                      "a stream header (strh) shorter than 48 bytes");  // 48: older headers without the frame rectangle
      // As with avih, a longer strh is cut to the struct's size. One between 48 bytes and that
      // size leaves the remaining fields as value-initialised.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.dataSize, sizeof(AviStreamHeader)));
      if (!m_file->ReadAt(&s->header, n, c.DataStart())) return Refuse(AVIERR_FILEREAD, "cannot read a stream header");
      strh = true;
    } else if (c.id == kFourCCStrf && !strf) {
      if (c.dataSize > kMaxFormatSize) return Refuse(AVIERR_BADFORMAT, "a stream format (strf) larger than 1 MiB");
      s->format.resize(static_cast<std::size_t>(c.dataSize));
      // An empty strf reads nothing and gives an empty format, which the checks below refuse for
      // video and sound.
      if (c.dataSize && !m_file->ReadAt(s->format.data(), s->format.size(), c.DataStart()))
        return Refuse(AVIERR_FILEREAD, "cannot read a stream format");
      strf = true;
    } else if (c.id == kFourCCIndx && !indx.id) {
      indx = c;
    } else if (c.id == kFourCCStrn) {
      char name[64] = {};
      // At most 63 bytes are read into the zeroed 64-byte buffer, and strnlen stops the name at
      // its first zero byte.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.dataSize, 63));
      if (n && !m_file->ReadAt(name, n, c.DataStart())) return Refuse(AVIERR_FILEREAD, "cannot read a stream name");
      s->name.assign(name, strnlen(name, n));
    }
    pos = c.Next();
  }
  if (!strh || !strf) return Refuse(AVIERR_BADFORMAT, "a stream list without its header (strh) or format (strf)");
  // The callers read these records in full from the format.
  if (s->IsVideo() && s->format.size() < sizeof(BITMAPINFOHEADER))
    return Refuse(AVIERR_BADFORMAT, "a video format shorter than a bitmap header");
  if (s->header.fccType == streamtypeAUDIO && s->format.size() < sizeof(WAVEFORMAT))
    return Refuse(AVIERR_BADFORMAT, "a sound format shorter than a wave format");
  // Any refusal above returns before this point, so only complete strls become streams.
  content.streams.push_back(std::move(s));
  // m_superIndex grows with the streams so that entry i belongs to stream i; Parse later resizes
  // it to the same count without losing entries.
  m_superIndex.resize(content.streams.size());
  m_superIndex.back() = indx;
  return AVIERR_OK;
}

// Routes one chunk from idx1 or a movi walk. Ids whose stream number is out of range are dropped,
// palette chunks go to the palette list, and index chunks are dropped.
void AviFileParser::AddChunk(AviFileContent& content, FOURCC id, std::uint64_t dataOffset, DWORD size, bool key) {
  const int n = AviChunkStream(id);
  if (n < 0 || n >= static_cast<int>(content.streams.size())) return;
  const WORD kind = AviChunkKind(id);
  if (kind == kChunkKindPalette) {
    NotePaletteChange(content, n, dataOffset, size);
    return;
  }
  // During the tail walk only OpenDML streams take chunks, and at other times only the other
  // streams do, so no stream gets chunks from two sources.
  if (kind == kChunkKindIndex || m_fromOpenDml[n] != m_tailWalk) return;
  // A walk always passes true for the key flag, so while walking the stream's rule replaces it.
  if (m_walking) {
    // The file recorded no key frames: nothing is guessed.
    AviStreamData& s = *content.streams[n];
    switch (m_keyRule[n]) {
      case AviKeyFrameRule::kAllKey: key = true; break;
      // kFirstOnly marks only the stream's first indexed chunk as key.
      case AviKeyFrameRule::kFirstOnly: key = s.indexedSamples == 0; break;
      case AviKeyFrameRule::kAskTheCodec:
        key = false;
        // After an index that recorded them, a jump decodes from the last
        // recorded key frame instead.
        if (!m_tailWalk) s.keysRecorded = false;
        break;
    }
  }
  AddStreamChunk(content, n, dataOffset, size, key);
}

// Appends one chunk and numbers its samples. Once a stream is marked truncated, every later chunk
// for it is dropped.
void AviFileParser::AddStreamChunk(AviFileContent& content, int n, std::uint64_t dataOffset, DWORD size, bool key) {
  if (m_truncated[n]) return;
  AviStreamData& s = *content.streams[n];
  if (!m_file->Contains(dataOffset, size)) {
    // The file ends here for this stream; later entries cannot be trusted to
    // number its samples. Sound keeps the whole samples of a cut chunk.
    m_truncated[n] = true;
    // The number of bytes from the data offset to the end of the file, or 0 when the offset lies
    // past it.
    const std::uint64_t left = m_file->Size() - std::min(m_file->Size(), dataOffset);
    if (!s.FixedSampleSize() || left < s.header.dwSampleSize) return;
    // Keeps whole samples only: with 4-byte samples and 1030 bytes left, 1028 bytes (257 samples)
    // are kept.
    size = static_cast<DWORD>(left - left % s.header.dwSampleSize);
  }
  // A stream's chunks follow one another through the file: an entry that
  // does not move forward names a chunk already listed (or is damage).
  if (!s.chunks.empty() && dataOffset <= s.chunks.back().offset) {
    m_collapsed = true;
    return;
  }
  // Running out of budget is reported through the same log line as entries that do not move
  // forward.
  if (m_entryBudget == 0) {
    m_collapsed = true;
    return;
  }
  --m_entryBudget;
  AviIndexedChunk c;
  c.offset = dataOffset;
  c.size = size;
  c.key = key;
  c.firstSample = s.indexedSamples;
  s.chunks.push_back(c);
  // Fixed-size samples count size / dwSampleSize per chunk, so a 4096-byte chunk of 4-byte samples
  // is 1024 samples; other streams count one sample per chunk.
  s.indexedSamples += s.FixedSampleSize() ? size / s.header.dwSampleSize : 1;
}

// Keeps only palette changes of video streams whose data lies inside the file. A change that does
// not move past the previous entry, when that entry belongs to the same stream, is dropped.
void AviFileParser::NotePaletteChange(AviFileContent& content, int n, std::uint64_t dataOffset, DWORD size) {
  if (!content.streams[n]->IsVideo() || !m_file->Contains(dataOffset, size)) return;
  if (!m_paletteChanges.empty() && m_paletteChanges.back().stream == n &&
      dataOffset <= m_paletteChanges.back().offset) {
    m_collapsed = true;
    return;
  }
  // When the budget is spent, a change is dropped without marking the index as collapsed.
  if (m_entryBudget == 0) return;
  --m_entryBudget;
  m_paletteChanges.push_back({n, dataOffset, size});
}

void AviFileParser::PlacePaletteChanges(AviFileContent& content) {
  // A change applies from the stream's next sample in the file on.
  for (const PaletteChange& p : m_paletteChanges) {
    AviStreamData& s = *content.streams[p.stream];
    // Chunk offsets rise, so upper_bound finds the first chunk lying beyond the change. With
    // chunks at 100, 200 and 300 (first samples 0, 1, 2), a change at 250 applies from sample 2;
    // after the last chunk it applies from indexedSamples.
    const auto next = std::upper_bound(s.chunks.begin(), s.chunks.end(), p.offset,
                                       [](std::uint64_t v, const AviIndexedChunk& c) { return v < c.offset; });
    const std::int64_t sample = next == s.chunks.end() ? s.indexedSamples : next->firstSample;
    // A change that would apply before the previous one is skipped, keeping each stream's list in
    // rising sample order.
    if (!s.paletteChanges.empty() && sample < s.paletteChanges.back().sample) continue;
    s.paletteChanges.push_back({sample, p.offset, p.size});
  }
}

// Reads idx1 in blocks of 4096 entries. Entries for lists, rec groups and ids without a stream
// number are skipped.
bool AviFileParser::IndexFromIdx1(AviFileContent& content) {
  const std::uint64_t count = m_idx1Size / sizeof(AviIndexEntry);
  // An idx1 smaller than one entry counts as unusable.
  if (count == 0) return false;
  const std::uint64_t moviType = m_movi.front().type;
  // Offsets count from the 'movi' list type in most files, from the file
  // start in some; the first entry that names a stream chunk decides.
  std::uint64_t base = 0;
  bool decided = false;
  std::vector<AviIndexEntry> block;
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t first = 0; first < count; first += kBlock) {
    const std::uint64_t n = std::min(kBlock, count - first);
    block.resize(static_cast<std::size_t>(n));
    if (!m_file->ReadAt(block.data(), block.size() * sizeof(AviIndexEntry), m_idx1Data + first * sizeof(AviIndexEntry)))
      return decided;
    for (const AviIndexEntry& e : block) {
      if ((e.dwFlags & AVIIF_LIST) || e.ckid == kFourCCRec || AviChunkStream(e.ckid) < 0) continue;
      if (!decided) {
        RiffChunk c;
        // The movi-relative base is tried first: an entry at offset 4 is checked at moviType + 4,
        // the chunk right after the list type. If neither base finds the entry's id there, the
        // whole index is rejected.
        if (m_file->ReadChunkHeader(moviType + e.dwChunkOffset, c) && c.id == e.ckid)
          base = moviType;
        else if (m_file->ReadChunkHeader(e.dwChunkOffset, c) && c.id == e.ckid)
          base = 0;
        else
          return false;
        decided = true;
      }
      // The +8 steps over the chunk header to the chunk's data.
      AddChunk(content, e.ckid, base + e.dwChunkOffset + 8, e.dwChunkLength, (e.dwFlags & AVIIF_KEYFRAME) != 0);
    }
  }
  return decided;
}

// Walks each movi list in order, stepping into rec lists and over any other list.
void AviFileParser::IndexFromMovi(AviFileContent& content, bool palettesOnly) {
  m_walking = true;
  for (const MoviList& movi : m_movi) {
    for (std::uint64_t pos = movi.type + 4; pos + 8 <= movi.end;) {
      RiffChunk c;
      if (!m_file->ReadChunkHeader(pos, c)) break;
      if (c.id == kFourCCList) {
        FOURCC type = 0;
        if (c.dataSize >= 4 && m_file->ReadFourCC(c.DataStart(), type) && type == kFourCCRec) {
          pos = c.DataStart() + 4;  // a 'rec ' group only wraps chunks
          continue;
        }
      } else if (c.End() <= movi.end) {
        if (!palettesOnly || AviChunkKind(c.id) == kChunkKindPalette)
          AddChunk(content, c.id, c.DataStart(), static_cast<DWORD>(c.dataSize), true);
      } else {
        // Cut off by the end of the file: sound keeps what is there.
        if (c.End() > m_file->Size() && !palettesOnly)
          AddChunk(content, c.id, c.DataStart(), static_cast<DWORD>(c.dataSize), true);
        // A chunk that runs past the list's end stops the walk of that list, whether or not it was
        // added.
        break;
      }
      pos = c.Next();
    }
  }
  m_walking = false;
}

// Finds the furthest end of any OpenDML stream's last chunk and walks the movi lists from there,
// so chunks written after the last standard index are added to those streams. Truncated streams do
// not count toward that end.
void AviFileParser::IndexTailAfterOpenDml(AviFileContent& content) {
  std::uint64_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < content.streams.size(); ++i) {
    if (!m_fromOpenDml[i] || m_truncated[i]) continue;
    const auto& chunks = content.streams[i]->chunks;
    if (!chunks.empty()) last = std::max(last, chunks.back().offset + chunks.back().size);
    any = true;
  }
  if (!any) return;
  // The walk goes on from the chunk after the last indexed one.
  last += last & 1;
  const std::vector<MoviList> all = std::move(m_movi);
  for (MoviList movi : all) {
    if (movi.end <= last) continue;
    // The walk starts at type + 4, so type is moved to last - 4 to start exactly at last. Lists
    // that end at or before last are skipped.
    if (movi.type + 4 < last) movi.type = last - 4;
    m_movi.push_back(movi);
  }
  const std::size_t before = m_paletteChanges.size();
  m_tailWalk = true;
  IndexFromMovi(content, false);
  m_tailWalk = false;
  m_paletteChanges.resize(before);  // found again by the palette walk, if any
  // Restores every movi list for the walks that follow.
  m_movi = all;
}

// Reads a stream's super index, then each standard index it names, in order.
bool AviFileParser::IndexFromOpenDml(AviFileContent& content, int n) {
  // AVISUPERINDEX: wLongsPerEntry, bIndexSubType, bIndexType, nEntriesInUse,
  // dwChunkId, 3 reserved words; then { qwOffset, dwSize, dwDuration } each.
  constexpr std::uint64_t kHeader = 24, kEntry = 16;
  constexpr BYTE kIndexOfIndexes = 0;
  const RiffChunk& indx = m_superIndex[n];
  BYTE h[kHeader];
  if (indx.dataSize < kHeader || !m_file->ReadAt(h, sizeof h, indx.DataStart())) return false;
  const LeFields f(h);
  const std::uint64_t entries = std::min<std::uint64_t>(f.U32(4), (indx.dataSize - kHeader) / kEntry);
  // Only an index of indexes with 4 longs per entry and at least one entry is used. nEntriesInUse
  // is capped by what the chunk holds: 1000 claimed with 88 data bytes gives (88 - 24) / 16 = 4.
  if (f.U16(0) != 4 || f.U8(3) != kIndexOfIndexes || entries == 0) {
    QLOG("platform", "stream %d: a super index (indx) of another kind or without entries is not used", n);
    return false;
  }
  // The standard indexes lie one after another through the file; one that
  // does not is damage, and reading it again would only repeat entries.
  std::uint64_t after = 0;
  bool any = false;
  std::vector<BYTE> block;
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t k = 0; k < entries; ++k) {
    // Entries are read 4096 at a time, and a failed read ends the loop with what came before.
    if (k % kBlock == 0) {
      block.resize(static_cast<std::size_t>(std::min(kBlock, entries - k) * kEntry));
      if (!m_file->ReadAt(block.data(), block.size(), indx.DataStart() + kHeader + k * kEntry)) break;
    }
    const std::uint64_t offset = LeFields(std::span<const BYTE>(block).subspan((k % kBlock) * kEntry, kEntry)).U64(0);
    // A zero offset is an unused slot. An index that starts before the end of the previous one is
    // skipped.
    if (offset == 0 || offset < after) continue;
    std::uint64_t end = 0;
    if (!ReadStdIndex(content, n, offset, end)) {
      QLOG("platform", "stream %d: standard index %llu of %llu unreadable at %llu", n,
           static_cast<unsigned long long>(k), static_cast<unsigned long long>(entries),
           static_cast<unsigned long long>(offset));
      break;  // a cut file: what came before still counts
    }
    any = true;
    after = end;
  }
  // If no standard index could be read, whatever a failed read added is cleared, so the stream
  // falls back to idx1 or a walk.
  if (!any) {
    AviStreamData& s = *content.streams[n];
    s.chunks.clear();
    s.indexedSamples = 0;
    m_truncated[n] = false;
  }
  return any;
}

// Adds each entry of one standard index chunk to stream n. Entry offsets are relative to
// qwBaseOffset and point at chunk data.
bool AviFileParser::ReadStdIndex(AviFileContent& content, int n, std::uint64_t offset, std::uint64_t& end) {
  // AVISTDINDEX: wLongsPerEntry, bIndexSubType, bIndexType, nEntriesInUse,
  // dwChunkId, qwBaseOffset, a reserved word; then { dwOffset, dwSize } each
  // (field indexes add a third word).
  constexpr std::uint64_t kHeader = 24;
  constexpr BYTE kIndexOfChunks = 1;
  RiffChunk c;
  BYTE h[kHeader];
  if (!m_file->ReadChunkHeader(offset, c) || c.dataSize < kHeader || !m_file->ReadAt(h, sizeof h, c.DataStart()))
    return false;
  const LeFields f(h);
  const WORD longs = f.U16(0);
  // Only indexes of chunks with 2 or 3 longs per entry are accepted, which gives a stride of 8 or
  // 12 bytes.
  if (f.U8(3) != kIndexOfChunks || longs < 2 || longs > 3) return false;
  const std::uint64_t stride = 4ull * longs;
  const std::uint64_t inFile = m_file->Size() - std::min(m_file->Size(), c.DataStart() + kHeader);
  // The least of nEntriesInUse, what the chunk's size holds and what the file holds after the
  // header: 10000 claimed with 800 bytes left at stride 8 gives 100.
  const std::uint64_t entries = std::min<std::uint64_t>({f.U32(4), (c.dataSize - kHeader) / stride, inFile / stride});
  const std::uint64_t base = f.U64(12);
  // The chunk's end is handed back as the bound that the next standard index must not start
  // before.
  end = c.End();
  std::vector<BYTE> block;
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t first = 0; first < entries; first += kBlock) {
    const std::uint64_t count = std::min(kBlock, entries - first);
    block.resize(static_cast<std::size_t>(count * stride));
    if (!m_file->ReadAt(block.data(), block.size(), c.DataStart() + kHeader + first * stride)) return false;
    for (std::uint64_t k = 0; k < count; ++k) {
      const LeFields e(std::span<const BYTE>(block).subspan(k * stride, stride));
      const DWORD size = e.U32(4);
      // Bit 31 marks a delta frame.
      AddStreamChunk(content, n, base + e.U32(0), size & 0x7FFFFFFFu, (size & 0x80000000u) == 0);
    }
  }
  return true;
}
