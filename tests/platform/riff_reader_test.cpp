// The RIFF reader under both AVI readers: fields of short records, chunk
// arithmetic, and reads that must stay inside the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/avi/RiffReader.h"
#include "tests/support/TempDir.h"

TEST(RiffReader, FieldsOutsideTheBytesReadAsZero) {
  const BYTE bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  const LeFields f(bytes);
  EXPECT_EQ(f.U8(8), 0x09);
  EXPECT_EQ(f.U16(7), 0x0908);
  EXPECT_EQ(f.U32(0), 0x04030201u);
  EXPECT_EQ(f.U64(1), 0x0908070605040302ull);
  // One byte short, or wholly past the end, or at an offset that would wrap.
  EXPECT_EQ(f.U16(8), 0);
  EXPECT_EQ(f.U32(6), 0u);
  EXPECT_EQ(f.U64(2), 0u);
  EXPECT_EQ(f.U8(9), 0);
  EXPECT_EQ(f.U32(static_cast<std::size_t>(-2)), 0u);
}

TEST(RiffReader, ChunksAndReadsStayInsideTheFile) {
  // "RIFF" of 4 + 13 bytes: the list type, then an odd chunk of 5 data bytes
  // and its pad byte; the file ends one byte into a further header.
  const std::vector<BYTE> file = {'R', 'I', 'F', 'F', 17, 0, 0, 0, 'A', 'V', 'I', ' ', 'o', 'd',
                                  'd', ' ', 5,   0,   0,  0, 1, 2, 3,   4,   5,   0,   'J'};
  TempDir dir;
  const std::string path = dir.File("chunks.avi");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
  std::fclose(out);

  RiffFile f;
  EXPECT_FALSE(f.Open(dir.File("missing.avi")));
  EXPECT_FALSE(f.Open(dir.Path()));  // not a regular file
  ASSERT_TRUE(f.Open(path));
  EXPECT_EQ(f.Size(), file.size());

  RiffChunk riff, odd, cut;
  ASSERT_TRUE(f.ReadChunkHeader(0, riff));
  EXPECT_TRUE(riff.IsList());
  EXPECT_EQ(riff.dataSize, 17u);
  FOURCC type = 0;
  ASSERT_TRUE(f.ReadFourCC(riff.DataStart(), type));
  EXPECT_EQ(type, MakeFourCC('A', 'V', 'I', ' '));
  ASSERT_TRUE(f.ReadChunkHeader(RiffChunk::kListHeaderBytes, odd));
  EXPECT_FALSE(odd.IsList());
  EXPECT_EQ(odd.id, MakeFourCC('o', 'd', 'd', ' '));
  EXPECT_EQ(odd.End(), 25u);
  EXPECT_EQ(odd.Next(), 26u);  // padded to even
  EXPECT_FALSE(f.ReadChunkHeader(odd.Next(), cut));

  BYTE buffer[8] = {};
  EXPECT_TRUE(f.ReadAt(buffer, 5, odd.DataStart()));
  EXPECT_EQ(buffer[4], 5);
  EXPECT_FALSE(f.ReadAt(buffer, 2, f.Size() - 1));  // straddles the end
  EXPECT_FALSE(f.ReadAt(buffer, 1, f.Size()));
  EXPECT_FALSE(f.ReadAt(buffer, 1, ~0ull));
  EXPECT_FALSE(f.ReadAt(nullptr, 1, 0));

  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Size(), 0u);
  EXPECT_FALSE(f.ReadAt(buffer, 1, 0));
}
