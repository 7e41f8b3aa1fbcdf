// Movies with OpenDML indexes as the movie file reads them: through the
// file service's index of every RIFF part, whatever the file's size, with
// crafted indexes that claim more than the file holds kept to what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ScreenSampleReader.h"
#include "media/WYXAviFile.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tools/moviewriter/OpenDmlWriter.h"
#include "tools/moviewriter/RiffWriter.h"

using namespace moviefiles;

namespace {

// Video stream 0 ("wyxc" unless told otherwise) with `frames` frames of
// 3 + i bytes, a key frame every fifth.
void AddVideo(OpenDmlWriter& w, int frames, FOURCC handler = SCREEN_CODEC_FOURCC) {
  // The frame of index i holds 3 + i bytes of value i; frames 0, 5, 10 and so on are key frames.
  const int s = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 8, 24, 15, 1, {}, handler));
  for (int i = 0; i < frames; ++i) w.AddFrame(s, Bytes(3 + i, static_cast<BYTE>(i)), i % 5 == 0);
}

// Every frame's size as the movie file reads it; empty when it does not open.
std::vector<LONG> FrameSizes(WYXAviFile& f, const std::string& path) {
  std::vector<LONG> sizes;
  // An empty result never equals WrittenSizes of a positive count, so a movie that does not open
  // fails the comparison.
  if (!f.Open(path.c_str()) || f.GetVideoStreamCount() < 1) return sizes;
  PAVISTREAM v = f.GetVideoStream(0);
  for (LONG n = 0; n < AVIStreamLength(v); ++n) sizes.push_back(f.GetVideoSampleSize(0, n));
  return sizes;
}

// These are the sizes AddVideo writes, for comparison with FrameSizes.
std::vector<LONG> WrittenSizes(int frames) {
  std::vector<LONG> sizes;
  for (int i = 0; i < frames; ++i) sizes.push_back(3 + i);
  return sizes;
}

}  // namespace

// Without idx1, the OpenDML index is the only index. The file is read as written, then grown to
// exactly 1 GiB and to one byte past it, and every frame must still be found through that index.
TEST(OpenDmlIndex, EveryOpenDmlFileIsReadThroughItsIndexWhateverItsSize) {
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1073741824}, std::uint64_t{1073741825}}) {
    SCOPED_TRACE(size);
    TempPath path("threshold");
    OpenDmlOptions options;
    options.avi.writeIdx1 = false;
    OpenDmlWriter w(options);
    AddVideo(w, 4);
    ASSERT_TRUE(w.Write(path.str()));
    if (size) std::filesystem::resize_file(path.str(), size);  // sparse: costs no disk
    WYXAviFile f;
    EXPECT_EQ(FrameSizes(f, path.str()), WrittenSizes(4));
    EXPECT_TRUE(AVIStreamIndexedByOpenDml(f.GetVideoStream(0)));
  }
}

// Super indexes of a layout the file service does not read, and streams the
// old large-file reader refused: the movie still opens and every frame is
// read, through the first part's idx1 where the super index is unusable.
TEST(OpenDmlIndex, UnusualSuperIndexesAndHandlersStillPlay) {
  // In every case all frame sizes must read back; byOpenDml says whether the stream must report
  // that the OpenDML index was used.
  struct Case {
    const char* name;
    FOURCC handler;
    OpenDmlOptions odml;
    bool byOpenDml;
  };
  OpenDmlOptions valid;
  // Each variant changes one field of the default options.
  OpenDmlOptions longs = valid, subType = valid, type = valid, none = valid;
  longs.superLongsPerEntry = 2;
  subType.superSubType = 1;
  type.superType = 1;
  none.writeSuperIndex = false;
  const Case cases[] = {
      {"valid", SCREEN_CODEC_FOURCC, valid, true},
      {"handler in capitals", MakeFourCC('W', 'Y', 'X', 'C'), valid, true},
      {"two longs per entry", SCREEN_CODEC_FOURCC, longs, false},
      {"sub type 1 (field indexes, read as frames)", SCREEN_CODEC_FOURCC, subType, true},
      {"index of chunks", SCREEN_CODEC_FOURCC, type, false},
      {"no super index (AVI 1.0)", SCREEN_CODEC_FOURCC, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempPath path("unusual");
    OpenDmlWriter w(c.odml);
    AddVideo(w, 3, c.handler);
    ASSERT_TRUE(w.Write(path.str()));
    WYXAviFile f;
    EXPECT_EQ(FrameSizes(f, path.str()), WrittenSizes(3));
    EXPECT_EQ(AVIStreamIndexedByOpenDml(f.GetVideoStream(0)), c.byOpenDml);
  }
}

// Large indexes are read whole, and a crafted super index that lists one
// standard index again and again claims its entries once.
TEST(OpenDmlIndex, ACraftedIndexClaimsNoMoreThanTheFileHolds) {
  // Four cases: 100001 standard indexes of one entry each, 200001 entries in one standard index,
  // and one 200000-entry index listed three times and then twice in the super index.
  struct Case {
    const char* name;
    int frames;
    std::size_t perStdIndex;
    std::size_t superRepeat;
  } cases[] = {
      {"100001 standard indexes", 100001, 1, 1},
      {"200001 entries in one standard index", 200001, 200001, 1},
      {"one standard index listed three times", 200000, 200000, 3},
      {"one standard index listed twice", 200000, 200000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempPath path("limits");
    OpenDmlOptions options;
    options.avi.writeIdx1 = false;
    options.maxEntriesPerStdIndex = c.perStdIndex;
    options.superRepeat = c.superRepeat;
    OpenDmlWriter w(options);
    const int s = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 8, 24, 15));
    // Frames are empty and only frame 0 is a key frame.
    for (int i = 0; i < c.frames; ++i) w.AddFrame(s, {}, i == 0);
    ASSERT_TRUE(w.Write(path.str()));
    WYXAviFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    // The index must hold exactly one entry per frame, so the repeated listings of one standard
    // index are counted once.
    EXPECT_EQ(AVIStreamLength(f.GetVideoStream(0)), c.frames);
    EXPECT_EQ(AVIStreamIndexLength(f.GetVideoStream(0)), c.frames);
  }
}

TEST(OpenDmlIndex, DeeplyNestedListsAreRefusedWithoutExhaustingTheStack) {
  TempPath path("nested");
  {
    RiffWriter out;
    ASSERT_TRUE(out.Open(path.str()));
    std::vector<std::uint64_t> lists;
    lists.push_back(out.BeginList(kFourCCRiff, kFourCCAvi));
    // This nests 200000 hdrl lists inside the RIFF AVI list. They are closed in reverse, so each
    // EndList closes the innermost list still open.
    for (int i = 0; i < 200000; ++i) lists.push_back(out.BeginList(kFourCCList, kFourCCHdrl));
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) out.EndList(*it);
    ASSERT_TRUE(out.Close());
  }
  MessageBoxRecorder recorder;
  WYXAviFile f;
  EXPECT_FALSE(f.Open(path.c_str()));
}

// A movie over 1 GiB: frames 0-2, a hole, frames 3-4 past 1 GiB in the first
// RIFF part, then an AVIX part with frames 5-7 and sound.
class LargeMovie : public testing::Test {
 protected:
  // The movie is written once for the whole suite. The writer is kept so that tests can compare
  // with its Chunks(). Mono 16-bit PCM takes 2 bytes a sample, so 100 bytes are 50 samples.
  static void SetUpTestSuite() {
    s_path = new TempPath("large");
    s_writer = new OpenDmlWriter();
    OpenDmlWriter& w = *s_writer;
    const int v = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 8, 24, 15));
    const int a = w.AddStream(AviStreamSpec::Pcm(1, 8000, 16));
    for (int i = 0; i < 3; ++i) w.AddFrame(v, Bytes(10 + i, static_cast<BYTE>(i)), i == 0);
    w.AddSound(a, Bytes(100, 50));  // samples 0-49
    // The 1 GiB hole places frames 3 and 4 past 1 GiB in the first part.
    w.AddHole(1u << 30);
    for (int i = 3; i < 5; ++i) w.AddFrame(v, Bytes(10 + i, static_cast<BYTE>(i)), i == 3);
    w.AddSound(a, Bytes(50, 60));  // samples 50-74
    w.BeginPart();
    for (int i = 5; i < 8; ++i)
      w.AddFrame(v, i == 6 ? std::vector<BYTE>{} : Bytes(10 + i, static_cast<BYTE>(i)), false);
    w.AddSound(a, Bytes(200, 70));  // samples 75-174
    ASSERT_TRUE(w.Write(s_path->str()));
  }
  static void TearDownTestSuite() {
    delete s_writer;
    delete s_path;
  }
  // Each test opens its own file object on the shared movie.
  void SetUp() override {
    ASSERT_TRUE(m_file.Open(s_path->c_str()));
    ASSERT_EQ(m_file.GetVideoStreamCount(), 1);
    ASSERT_EQ(m_file.GetAudioStreamCount(), 1);
    m_video = m_file.GetVideoStream(0);
    m_audio = m_file.GetAudioStream(0);
  }

  // The data of the stream's chunks in file order, one vector per chunk.
  static std::vector<std::vector<BYTE>> ChunksOf(int stream) {
    std::vector<std::vector<BYTE>> out;
    for (const AviWrittenChunk& c : s_writer->Chunks())
      if (c.stream == stream && !c.palette) out.push_back(c.data);
    return out;
  }

  static TempPath* s_path;
  static OpenDmlWriter* s_writer;
  WYXAviFile m_file;
  PAVISTREAM m_video = nullptr;
  PAVISTREAM m_audio = nullptr;
};
TempPath* LargeMovie::s_path = nullptr;
OpenDmlWriter* LargeMovie::s_writer = nullptr;

// The index entries of both streams must match every written chunk, across both parts, in order.
TEST_F(LargeMovie, IndexHoldsEveryChunkOfEveryPart) {
  EXPECT_GT(s_writer->FileSize(), 1073741824u);
  EXPECT_EQ(s_writer->PartCount(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    PAVISTREAM stream = s == 0 ? m_video : m_audio;
    EXPECT_TRUE(AVIStreamIndexedByOpenDml(stream));
    std::vector<const AviWrittenChunk*> written;
    for (const AviWrittenChunk& c : s_writer->Chunks())
      if (c.stream == s) written.push_back(&c);
    ASSERT_EQ(AVIStreamIndexLength(stream), static_cast<LONG>(written.size()));
    for (std::size_t k = 0; k < written.size(); ++k) {
      ULONGLONG offset = 0;
      DWORD size = 0;
      bool key = false;
      ASSERT_TRUE(AVIStreamIndexEntry(stream, static_cast<LONG>(k), &offset, &size, &key));
      // The entry offset points past the 8-byte chunk header of a four-character id and a size.
      EXPECT_EQ(offset, written[k]->headerOffset + 8) << k;
      EXPECT_EQ(size, written[k]->size) << k;
      // Every sound entry is a key; a video entry is a key only where its idx1 flags say so.
      EXPECT_EQ(key, s == 1 || (written[k]->idx1Flags & AVIIF_KEYFRAME)) << k;
    }
    // The entry just past the last one must be refused.
    EXPECT_FALSE(AVIStreamIndexEntry(stream, static_cast<LONG>(written.size()), nullptr, nullptr, nullptr));
  }
}

// Traced with the sizes above: frames 3 to 5 take 13 + 14 + 15 = 42 bytes. In 30 bytes only 13 +
// 14 = 27 fit, so 2 samples. Frame 4's 14 bytes do not fit in 13, so the read fails. From frame 7,
// only that frame's 17 bytes exist.
TEST_F(LargeMovie, VariableSizeReads) {
  const std::vector<std::vector<BYTE>> frames = ChunksOf(0);
  struct Case {
    const char* name;
    LONG first, count, bufferSize;
    bool ok;
    LONG bytes, samples;
  } cases[] = {
      {"one frame past 1 GiB", 4, 1, 100, true, 14, 1},
      {"frames across the parts", 3, 3, 100, true, 13 + 14 + 15, 3},
      {"stops before a frame that does not fit", 3, 3, 30, true, 27, 2},
      {"first frame does not fit", 4, 1, 13, false, 0, 0},
      {"an empty frame is one sample", 6, 1, 100, true, 0, 1},
      {"past the last frame", 8, 1, 100, false, 0, 0},
      {"count reaching past the end", 7, 5, 100, true, 17, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(static_cast<std::size_t>(c.bufferSize), 0xCC);
    LONG bytes = 0, samples = 0;
    EXPECT_EQ(AVIStreamRead(m_video, c.first, c.count, buffer.data(), c.bufferSize, &bytes, &samples) == 0, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(samples, c.samples);
    std::vector<BYTE> want;
    // The expected bytes are the chunks of the samples read, joined end to end.
    for (LONG f = c.first; f < c.first + c.samples; ++f) want.insert(want.end(), frames[f].begin(), frames[f].end());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
  }
  // One frame's size, as the movie file asks it, in every part.
  for (LONG f = 0; f < 8; ++f) EXPECT_EQ(m_file.GetVideoSampleSize(0, f), static_cast<LONG>(frames[f].size())) << f;
}

TEST_F(LargeMovie, FixedSizeReadsRunAcrossChunks) {
  std::vector<BYTE> sound;
  // Sound chunks hold samples 0-49, 50-74 and 75-174: 100, 50 and 200 bytes.
  for (const std::vector<BYTE>& c : ChunksOf(1)) sound.insert(sound.end(), c.begin(), c.end());
  ASSERT_EQ(sound.size(), 350u);  // 175 samples of 2 bytes
  struct Case {
    const char* name;
    LONG first, count, bufferSize;
    bool ok;
    LONG samples;
  } cases[] = {
      {"inside the first chunk", 10, 20, 1000, true, 20},
      {"rest of one chunk, then the next ones", 30, 100, 1000, true, 100},
      {"limited by whole samples in the buffer", 30, 100, 41, true, 20},
      {"to the end", 170, 100, 1000, true, 5},
      {"starting at a chunk boundary", 50, 25, 1000, true, 25},
      {"past the end", 175, 10, 1000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(static_cast<std::size_t>(c.bufferSize), 0xCC);
    LONG position = c.first, size = c.bufferSize;
    // The request is held to whole samples in the buffer: a 41-byte buffer gives 20. The initial
    // size is overwritten.
    const LONG count = std::min(c.count, c.bufferSize / 2);
    size = 2 * count;
    // On success, position moves on by the samples read and size becomes the bytes read.
    EXPECT_EQ(m_file.ReadAudio(0, &position, buffer.data(), &size), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(position - c.first, c.samples);
    EXPECT_EQ(size, 2 * c.samples);
    EXPECT_EQ(0, std::memcmp(buffer.data(), sound.data() + 2 * c.first, 2 * static_cast<std::size_t>(c.samples)));
  }
}

// Only frames 0 and 3 are key frames, so frames 3 to 7 map to 3; a negative sample gives -1.
TEST_F(LargeMovie, KeyFramesInEveryPart) {
  const ScreenSampleReader reader(m_video);
  struct Case {
    LONG sample, key;
  } cases[] = {
      {0, 0},   {2, 0}, {3, 3}, {7, 3},  // frame 3 past 1 GiB; frames 5-7 in the AVIX part
      {-5, -1},                          // nothing to search
  };
  for (const Case& c : cases) EXPECT_EQ(reader.KeyFrameAtOrBefore(c.sample), c.key) << c.sample;
}

// After Close the stream count is 0 and a size query returns -1.
TEST_F(LargeMovie, CloseLeavesNothingToRead) {
  m_file.Close();
  EXPECT_EQ(m_file.GetVideoStreamCount(), 0);
  EXPECT_EQ(m_file.GetVideoSampleSize(0, 3), -1);
}
