// Reads the structure of an AVI file for the file service: the main header,
// the stream lists, and the index of every stream: its OpenDML index (the
// "indx" super index and the "ix##" standard indexes it points at, which
// cover every RIFF part), else the idx1 of the first part, else a walk of the
// movi lists of all parts. Every size and offset is checked against the file;
// chunks past its end are left out of the index, and so are index entries
// that do not move forward through the file (a damaged or crafted index
// cannot make the index larger than the file has chunks).
#pragma once

#include <memory>
#include <vector>

#include "platform/avi/AviKeyFrames.h"
#include "platform/avi/AviRecords.h"
#include "platform/avi/AviStreamData.h"
#include "platform/avi/RiffReader.h"

struct AviFileContent {
  AviMainHeader mainHeader{};
  std::vector<std::shared_ptr<AviStreamData>> streams;
};

class AviFileParser {
 public:
  explicit AviFileParser(std::shared_ptr<const RiffFile> file) : m_file(std::move(file)) {}
  // AVIERR_OK, AVIERR_BADFORMAT, AVIERR_FILEREAD or AVIERR_MEMORY.
  HRESULT Parse(AviFileContent& content);
  // Why the last Parse refused the file, for the log ("" when it did not).
  const char* Why() const { return m_why ? m_why : ""; }

 private:
  HRESULT ParseHdrl(std::uint64_t start, std::uint64_t end, AviFileContent& content);
  HRESULT ParseStrl(std::uint64_t start, std::uint64_t end, AviFileContent& content);
  bool IndexFromIdx1(AviFileContent& content);
  void IndexFromMovi(AviFileContent& content, bool palettesOnly);
  // A recording cut inside a later RIFF part has no standard index for that
  // part: its chunks are found by walking what the file holds after the last
  // indexed chunk.
  void IndexTailAfterOpenDml(AviFileContent& content);
  bool IndexFromOpenDml(AviFileContent& content, int stream);
  // Reads the standard index whose chunk header is at offset; false when it
  // is not one. end: where its chunk ends, for the next one's check.
  bool ReadStdIndex(AviFileContent& content, int stream, std::uint64_t offset, std::uint64_t& end);
  void FindAvixParts(std::uint64_t from);
  void NotePaletteChange(AviFileContent& content, int stream, std::uint64_t dataOffset, DWORD size);
  void PlacePaletteChanges(AviFileContent& content);
  // Keeps the first reason given and passes the result on.
  HRESULT Refuse(HRESULT hr, const char* why) {
    if (!m_why) m_why = why;
    return hr;
  }
  // id: the chunk id ("00dc"); key: the flag the index recorded.
  void AddChunk(AviFileContent& content, FOURCC id, std::uint64_t dataOffset, DWORD size, bool key);
  void AddStreamChunk(AviFileContent& content, int stream, std::uint64_t dataOffset, DWORD size, bool key);

  struct MoviList {
    std::uint64_t type = 0;  // offset of the 'movi' list type
    std::uint64_t end = 0;
  };
  struct PaletteChange {
    int stream;
    std::uint64_t offset;
    DWORD size;
  };

  std::shared_ptr<const RiffFile> m_file;
  std::vector<MoviList> m_movi;  // of the first part, then of each AVIX part
  std::uint64_t m_idx1Data = 0;
  std::uint64_t m_idx1Size = 0;
  bool m_hasIdx1 = false;
  std::vector<RiffChunk> m_superIndex;  // per stream; id 0 without "indx"
  std::vector<bool> m_fromOpenDml;      // per stream: indexed by its OpenDML index
  std::vector<bool> m_truncated;
  std::vector<AviKeyFrameRule> m_keyRule;  // per stream, for chunks met without an index
  std::vector<PaletteChange> m_paletteChanges;
  bool m_walking = false;           // chunks come from a walk, not from an index
  bool m_tailWalk = false;          // the walk after the OpenDML indexes' last chunk
  std::uint64_t m_entryBudget = 0;  // index entries the file has room for
  bool m_collapsed = false;
  const char* m_why = nullptr;
};
