// Reading RIFF files: little-endian fields of records read from the file,
// chunk headers at an offset, and the file itself (its size measured when
// it was opened, reads at an absolute offset). The file service's parser
// reads AVI files through it.
//
// A chunk is a 4-character id and a 32-bit size of the data that follows the
// 8-byte header; the next chunk starts at the end of the data rounded up to
// an even offset. "RIFF" and "LIST" chunks begin their data with a list type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/base/WinTypes.h"

constexpr FOURCC kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC kFourCCJunk = MakeFourCC('J', 'U', 'N', 'K');

// Little-endian fields at byte offsets of a record. A field that does not lie
// wholly inside the bytes reads as 0, as if a record shorter than its layout
// were zero-filled to its full length.
class LeFields {
 public:
  explicit LeFields(std::span<const BYTE> bytes) : m_bytes(bytes) {}

  bool Has(std::size_t at, std::size_t size) const { return at <= m_bytes.size() && size <= m_bytes.size() - at; }
  BYTE U8(std::size_t at) const { return Has(at, 1) ? m_bytes[at] : 0; }
  WORD U16(std::size_t at) const { return Has(at, 2) ? static_cast<WORD>(m_bytes[at] | (m_bytes[at + 1] << 8)) : 0; }
  DWORD U32(std::size_t at) const {
    if (!Has(at, 4)) return 0;
    return static_cast<DWORD>(m_bytes[at]) | (static_cast<DWORD>(m_bytes[at + 1]) << 8) |
           (static_cast<DWORD>(m_bytes[at + 2]) << 16) | (static_cast<DWORD>(m_bytes[at + 3]) << 24);
  }
  ULONGLONG U64(std::size_t at) const {
    if (!Has(at, 8)) return 0;
    return static_cast<ULONGLONG>(U32(at)) | (static_cast<ULONGLONG>(U32(at + 4)) << 32);
  }

 private:
  std::span<const BYTE> m_bytes;
};

struct RiffChunk {
  static constexpr std::uint64_t kHeaderBytes = 8;
  static constexpr std::uint64_t kListHeaderBytes = 12;  // with the list type

  FOURCC id = 0;
  std::uint64_t offset = 0;  // of the header
  std::uint64_t dataSize = 0;

  // The chunk whose 8 header bytes were read at offset.
  static RiffChunk FromHeader(std::span<const BYTE, kHeaderBytes> header, std::uint64_t offset) {
    const LeFields f(header);
    return RiffChunk{f.U32(0), offset, f.U32(4)};
  }

  bool IsList() const { return id == kFourCCRiff || id == kFourCCList; }
  std::uint64_t DataStart() const { return offset + kHeaderBytes; }
  std::uint64_t End() const { return offset + kHeaderBytes + dataSize; }
  std::uint64_t Next() const { return End() + (End() & 1); }
};

// One open file with its own descriptor, read with pread so that several
// users of one open, and several opens of one file, never share a file
// position. Reads are bounded by the size the file had when it was opened.
class RiffFile {
 public:
  RiffFile() = default;
  ~RiffFile();
  RiffFile(const RiffFile&) = delete;
  RiffFile& operator=(const RiffFile&) = delete;

  // False for a missing, unreadable or non-regular file.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  std::uint64_t Size() const { return m_size; }
  // Whether [offset, offset + size) lies inside the file.
  bool Contains(std::uint64_t offset, std::uint64_t size) const { return offset <= m_size && size <= m_size - offset; }
  // True only when all size bytes at offset lie in the file and were read.
  bool ReadAt(void* buffer, std::uint64_t size, std::uint64_t offset) const;
  // The chunk header at pos.
  bool ReadChunkHeader(std::uint64_t pos, RiffChunk& chunk) const;
  // A four-character code at pos, such as the type of a list.
  bool ReadFourCC(std::uint64_t pos, FOURCC& value) const;

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};
