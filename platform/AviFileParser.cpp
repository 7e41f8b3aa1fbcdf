/*
 * Parses an AVI file's RIFF structure into an AviFileContent: the header list yields the main
 * header and one stream record per stream list, and the sample chunks are then indexed per stream.
 * Parse walks the top-level chunks once, handing the first 'hdrl' list to ParseHdrl, which hands
 * each 'strl' list to ParseStrl, and notes where the first 'movi' list and 'idx1' chunk lie.
 * Chunks are indexed from 'idx1' by IndexFromIdx1 or, failing that, by walking 'movi' in
 * IndexFromMovi; both go through AddChunk, which maps a chunk id to its stream and keeps
 * per-stream truncation flags. Refusals go through Refuse with an AVIERR code and a reason.
 */
#include "platform/AviFileParser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/AviFile.h"
#include "platform/BitmapRecords.h"
#include "platform/Log.h"
#include "platform/SoundFormat.h"

namespace {

constexpr std::size_t kMaxFormatSize = 1 << 20;
constexpr std::size_t kMaxStreams = 100;  // chunk ids carry two digits

}  // namespace

HRESULT AviFileParser::Parse(AviFileContent& content) {
  try {
    const std::uint64_t fileSize = m_file->Size();
    BYTE riff[12] = {};
    // For example, a 6-byte file beginning with 'RIFF' passes the first test below and is refused
    // as too short, while a 6-byte file beginning with anything else is refused as not RIFF.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 12));
    if (have > 0 && !m_file->ReadAt(riff, have, 0)) return Refuse(AVIERR_FILEREAD, "cannot read the file header");
    // Too short to tell: a read that came up short, unless it is plainly something else.
    const LeFields head(std::span<const BYTE>(riff, have));
    if (have >= 4 && head.U32(0) != kFourCCRiff) return Refuse(AVIERR_BADFORMAT, "not a RIFF file");
    if (have >= 12 && head.U32(8) != kFourCCAvi) return Refuse(AVIERR_BADFORMAT, "a RIFF file, but not AVI");
    if (have < 12) return Refuse(AVIERR_FILEREAD, "shorter than a RIFF header");
    const DWORD riffSize = head.U32(4);
    if (riffSize < 4) return Refuse(AVIERR_BADFORMAT, "RIFF size below 4");
    // Writers that stopped early leave a size that runs past the end.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(8ull + riffSize, fileSize);

    bool hdrl = false;
    // Each step needs a full 8-byte chunk header before the end; a header that cannot be read ends
    // the walk, and the 'hdrl' check below decides the outcome.
    for (std::uint64_t pos = 12; pos + 8 <= riffEnd;) {
      RiffChunk c;
      if (!m_file->ReadChunkHeader(pos, c)) break;
      if (c.id == kFourCCList) {
        FOURCC t = 0;
        // A list too short for its type, or whose type cannot be read, is fatal only before the
        // header list has been found.
        if (c.dataSize < 4 || !m_file->ReadFourCC(c.DataStart(), t)) {
          if (!hdrl) return Refuse(AVIERR_FILEREAD, "the file ends before the header list");
          break;
        }
        // Only the first 'hdrl' is parsed; later ones, like later 'movi' lists and 'idx1' chunks,
        // are skipped.
        if (t == kFourCCHdrl && !hdrl) {
          if (c.End() > fileSize) return Refuse(AVIERR_FILEREAD, "the header list runs past the end of the file");
          const HRESULT hr = ParseHdrl(c.DataStart() + 4, c.End(), content);
          if (hr != AVIERR_OK) return hr;
          hdrl = true;
        } else if (t == kFourCCMovi && !m_hasMovi) {
          m_hasMovi = true;
          // The offset of the list's type field is the base tried first by IndexFromIdx1 and the
          // start of the walk in IndexFromMovi.
          m_moviType = c.DataStart();
          m_moviEnd = std::min(c.End(), fileSize);
        }
      } else if (c.id == kFourCCIdx1 && !m_hasIdx1) {
        m_hasIdx1 = true;
        m_idx1Data = c.DataStart();
        // The inner min turns a data start past the end of the file into 0 bytes left instead of a
        // wrapped difference.
        m_idx1Size = std::min(c.dataSize, fileSize - std::min(fileSize, c.DataStart()));
      }
      pos = c.Next();
    }
    if (!hdrl) return Refuse(AVIERR_BADFORMAT, "no header list (hdrl)");

    // One flag per stream, set by AddChunk once a chunk of that stream runs past the file.
    m_truncated.assign(content.streams.size(), false);
    // The movi walk is used only when a 'movi' list exists and idx1 is absent or IndexFromIdx1
    // returns false; whatever that attempt already added is cleared first so the two sources never
    // mix.
    if (m_hasMovi && !(m_hasIdx1 && IndexFromIdx1(content))) {
      for (auto& s : content.streams) {
        s->chunks.clear();
        s->paletteChanges.clear();
        s->indexedSamples = 0;
      }
      m_truncated.assign(content.streams.size(), false);
      QLOG("platform", "no usable idx1 index: the movi list is walked instead, every sample a key frame");
      IndexFromMovi(content);
    }
    for (auto& s : content.streams) s->FinishIndex();
    return AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return Refuse(AVIERR_MEMORY, "out of memory");
  }
}

HRESULT AviFileParser::ParseHdrl(std::uint64_t start, std::uint64_t end, AviFileContent& content) {
  bool avih = false;
  for (std::uint64_t pos = start; pos + 8 <= end;) {
    RiffChunk c;
    if (!m_file->ReadChunkHeader(pos, c)) return Refuse(AVIERR_FILEREAD, "cannot read a chunk of the header list");
    // A chunk overrunning its list is a read error if it also runs past the file, and a format
    // error otherwise.
    if (c.End() > end)
      return c.End() > m_file->Size() ? Refuse(AVIERR_FILEREAD, "a header chunk runs past the end of the file")
                                      : Refuse(AVIERR_BADFORMAT, "a header chunk runs past its list");
    if (c.id == kFourCCAvih) {
      // Zeroed first and read up to the record's size, so a shorter 'avih' leaves the remaining
      // fields 0 and a longer one is cut.
      std::memset(&content.mainHeader, 0, sizeof content.mainHeader);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.dataSize, sizeof(AviMainHeader)));
      if (!m_file->ReadAt(&content.mainHeader, n, c.DataStart())) return Refuse(AVIERR_FILEREAD, "cannot read the main header");
      avih = true;
    } else if (c.id == kFourCCList && c.dataSize >= 4) {
      FOURCC type = 0;
      if (!m_file->ReadFourCC(c.DataStart(), type)) return Refuse(AVIERR_FILEREAD, "cannot read a list type");
      if (type == kFourCCStrl) {
        // Stream records are numbered in the order their lists appear, which is the number
        // AddChunk reads from chunk ids.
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

HRESULT AviFileParser::ParseStrl(std::uint64_t start, std::uint64_t end, AviFileContent& content) {
  auto s = std::make_shared<AviStreamData>();
  s->file = m_file;
  bool strh = false, strf = false;
  for (std::uint64_t pos = start; pos + 8 <= end;) {
    RiffChunk c;
    if (!m_file->ReadChunkHeader(pos, c)) return Refuse(AVIERR_FILEREAD, "cannot read a chunk of a stream list");
    if (c.End() > end) return Refuse(AVIERR_BADFORMAT, "a chunk runs past its stream list");
    // Only the first 'strh' and first 'strf' of a list are read; repeats are skipped.
    if (c.id == kFourCCStrh && !strh) {
      if (c.dataSize < 48) return Refuse(AVIERR_BADFORMAT, "a stream header (strh) shorter than 48 bytes");  // 48: older headers without the frame rectangle
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.dataSize, sizeof(AviStreamHeader)));
      if (!m_file->ReadAt(&s->header, n, c.DataStart())) return Refuse(AVIERR_FILEREAD, "cannot read a stream header");
      strh = true;
    } else if (c.id == kFourCCStrf && !strf) {
      if (c.dataSize > kMaxFormatSize) return Refuse(AVIERR_BADFORMAT, "a stream format (strf) larger than 1 MiB");
      s->format.resize(static_cast<std::size_t>(c.dataSize));
      // A zero-size format is accepted here but then fails the size checks below for video and
      // sound streams.
      if (c.dataSize && !m_file->ReadAt(s->format.data(), s->format.size(), c.DataStart()))
        return Refuse(AVIERR_FILEREAD, "cannot read a stream format");
      strf = true;
    } else if (c.id == kFourCCStrn) {
      char name[64] = {};
      // At most 63 bytes are read into a zeroed 64-byte buffer, and strnlen stops the name at the
      // first NUL within them.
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
  content.streams.push_back(std::move(s));
  return AVIERR_OK;
}

// Chunks of unknown streams, or of a stream already marked truncated, are dropped; palette chunks
// of video streams are recorded against the sample count reached so far, index chunks are skipped,
// and every other chunk is appended with its first sample number.
void AviFileParser::AddChunk(AviFileContent& content, FOURCC id, std::uint64_t dataOffset, DWORD size, bool key) {
  const int n = AviChunkStream(id);
  if (n < 0 || n >= static_cast<int>(content.streams.size()) || m_truncated[n]) return;
  AviStreamData& s = *content.streams[n];
  const WORD kind = AviChunkKind(id);
  if (!m_file->Contains(dataOffset, size)) {
    // The file ends here for this stream; later entries cannot be trusted to
    // number its samples.
    m_truncated[n] = true;
    return;
  }
  if (kind == kChunkKindPalette) {
    if (s.IsVideo()) s.paletteChanges.push_back({s.indexedSamples, dataOffset, size});
    return;
  }
  if (kind == kChunkKindIndex) return;
  AviIndexedChunk c;
  c.offset = dataOffset;
  c.size = size;
  c.key = key;
  c.firstSample = s.indexedSamples;
  s.chunks.push_back(c);
  // A fixed-sample-size stream advances by the samples the chunk holds, so 4096 bytes of 4-byte
  // samples add 1024; other streams count one sample per chunk.
  s.indexedSamples += s.FixedSampleSize() ? size / s.header.dwSampleSize : 1;
}

bool AviFileParser::IndexFromIdx1(AviFileContent& content) {
  // A trailing partial entry is ignored, and an empty index sends Parse to the movi walk.
  const std::uint64_t count = m_idx1Size / sizeof(AviIndexEntry);
  if (count == 0) return false;
  // Offsets count from the 'movi' list type in most files, from the file
  // start in some; the first entry that names a stream chunk decides.
  std::uint64_t base = 0;
  bool decided = false;
  std::vector<AviIndexEntry> block;
  // Entries are read 4096 at a time so a large index never needs one buffer of its full size.
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t first = 0; first < count; first += kBlock) {
    const std::uint64_t n = std::min(kBlock, count - first);
    block.resize(static_cast<std::size_t>(n));
    if (!m_file->ReadAt(block.data(), block.size() * sizeof(AviIndexEntry), m_idx1Data + first * sizeof(AviIndexEntry)))
      return decided;
    for (const AviIndexEntry& e : block) {
      // List entries, 'rec ' groups and ids naming no stream neither decide the base nor get
      // added.
      if ((e.dwFlags & AVIIF_LIST) || e.ckid == kFourCCRec || AviChunkStream(e.ckid) < 0) continue;
      if (!decided) {
        RiffChunk c;
        // A base is accepted only when a chunk header at the computed place carries the same id;
        // if neither base matches, the whole index is rejected.
        if (m_file->ReadChunkHeader(m_moviType + e.dwChunkOffset, c) && c.id == e.ckid)
          base = m_moviType;
        else if (m_file->ReadChunkHeader(e.dwChunkOffset, c) && c.id == e.ckid)
          base = 0;
        else
          return false;
        decided = true;
      }
      // +8 moves from the chunk header to its data, which is what AddChunk stores.
      AddChunk(content, e.ckid, base + e.dwChunkOffset + 8, e.dwChunkLength, (e.dwFlags & AVIIF_KEYFRAME) != 0);
    }
  }
  return decided;
}

void AviFileParser::IndexFromMovi(AviFileContent& content) {
  // Without an index every sample counts as a key frame.
  for (std::uint64_t pos = m_moviType + 4; pos + 8 <= m_moviEnd;) {
    RiffChunk c;
    if (!m_file->ReadChunkHeader(pos, c)) return;
    if (c.id == kFourCCList) {
      FOURCC type = 0;
      if (c.dataSize >= 4 && m_file->ReadFourCC(c.DataStart(), type) && type == kFourCCRec) {
        pos = c.DataStart() + 4;  // a 'rec ' group only wraps chunks
        continue;
      }
    } else if (c.End() <= m_moviEnd) {
      AddChunk(content, c.id, c.DataStart(), static_cast<DWORD>(c.dataSize), true);
    } else {
      // A chunk running past the end of 'movi' ends the walk, keeping the chunks indexed so far.
      return;
    }
    pos = c.Next();
  }
}
