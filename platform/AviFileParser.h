// Reads the structure of an AVI file for the file service: the main header,
// the stream lists, and the index of the first RIFF part (idx1, or a walk of
// the movi list when there is no usable idx1). Every size and offset is
// checked against the file; chunks past its end are left out of the index.
#pragma once

#include <memory>
#include <vector>

#include "platform/AviRecords.h"
#include "platform/AviStreamData.h"
#include "platform/RiffReader.h"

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
  void IndexFromMovi(AviFileContent& content);
  // Keeps the first reason given and passes the result on.
  HRESULT Refuse(HRESULT hr, const char* why) {
    if (!m_why) m_why = why;
    return hr;
  }
  void AddChunk(AviFileContent& content, FOURCC id, std::uint64_t dataOffset, DWORD size, bool key);

  std::shared_ptr<const RiffFile> m_file;
  std::uint64_t m_moviType = 0;  // offset of the 'movi' list type
  std::uint64_t m_moviEnd = 0;
  std::uint64_t m_idx1Data = 0;
  std::uint64_t m_idx1Size = 0;
  bool m_hasMovi = false;
  bool m_hasIdx1 = false;
  std::vector<bool> m_truncated;
  const char* m_why = nullptr;
};
