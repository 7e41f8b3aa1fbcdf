// The file service on files from other programs: OpenDML indexes over
// several RIFF parts, idx1 indexes that repeat their entries, and streams
// that start later than the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/avi/AviFile.h"
#include "tests/platform/AviFileTestSupport.h"
#include "tools/moviewriter/OpenDmlWriter.h"

namespace {

// Each test gets a session and its own temporary directory for the files it writes.
class AviOpenDmlTest : public ::testing::Test {
 protected:
  AviSession session;
  TempDir dir;
};

constexpr int kFrames = 30;
constexpr int kFramesPerPart = 10;
// 10 frames a second and 2000 sound samples a second make each sound chunk last as long as one
// frame.
constexpr DWORD kSoundChunk = 400;  // bytes: 200 samples of 16-bit mono

// Frames 0, 4, 8 and so on are key frames.
bool IsKey(int i) { return i % 4 == 0; }
// 12 bytes, the size of a 2x2 24-bit picture, plus 0, 4 or 8 more, so a mix-up between frames
// would show up as a wrong length.
std::vector<BYTE> Frame(int i) { return Payload(i, 2 * 2 * 3 + 4 * (i % 3)); }  // sizes vary

// Three RIFF parts of 10 frames and 10 sound chunks each; the later parts sit
// beyond 3 and 6 GiB of a sparse file, so their offsets need 64 bits.
std::string WriteParts(const TempDir& dir, const std::string& name, OpenDmlOptions options) {
  // Limits each standard index to 4 entries, so a part's 10 frames need three of them (4, 4 and
  // 2).
  options.maxEntriesPerStdIndex = 4;  // several standard indexes per part
  OpenDmlWriter w(options);
  const int v = w.AddStream(AviStreamSpec::Video(MakeFourCC('t', 'e', 's', 't'), 2, 2, 24, 10));
  const int a = w.AddStream(AviStreamSpec::Pcm(1, 2000, 16));
  for (int i = 0; i < kFrames; ++i) {
    // A new part begins at frames 10 and 20. The 3 GiB hole placed after each BeginPart pushes the
    // next part's chunks past 32-bit offsets.
    if (i > 0 && i % kFramesPerPart == 0) {
      w.BeginPart();
      w.AddHole(3ull << 30);
    }
    w.AddFrame(v, Frame(i), IsKey(i));
    w.AddSound(a, Payload(100 + i, kSoundChunk));
  }
  const std::string path = dir.File(name);
  EXPECT_TRUE(w.Write(path));
  EXPECT_EQ(w.PartCount(), 3u);
  return path;
}

TEST_F(AviOpenDmlTest, EveryPartIsReadToItsEndThroughTheStandardIndexes) {
  // The first part may or may not carry an idx1 as well. Either way, all three parts must be read
  // through the standard indexes.
  for (bool idx1 : {true, false}) {
    SCOPED_TRACE(idx1 ? "with the first part's idx1 too" : "without idx1");
    OpenDmlOptions o;
    o.avi.writeIdx1 = idx1;
    OpenedAvi avi(WriteParts(dir, "parts.avi", o));
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM v = avi.Stream(streamtypeVIDEO);
    PAVISTREAM a = avi.Stream(streamtypeAUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AVIStreamLength(v), kFrames);
    // 30 chunks of 400 bytes at 2 bytes a sample make 6000 samples.
    EXPECT_EQ(AVIStreamLength(a), static_cast<LONG>(kFrames * kSoundChunk / 2));
    for (int i = 0; i < kFrames; ++i) {
      std::vector<BYTE> buf(64);
      LONG bytes = 0, samples = 0;
      ASSERT_EQ(AVIStreamRead(v, i, 1, buf.data(), 64, &bytes, &samples), AVIERR_OK) << i;
      buf.resize(bytes);
      EXPECT_EQ(buf, Frame(i)) << i;
      // The key flags the standard indexes recorded, across parts.
      EXPECT_EQ(AVIStreamFindSample(v, i, FIND_PREV | FIND_KEY), i - i % 4) << i;
    }
    // Reading one sample past the last frame fails with a negative error.
    EXPECT_LT(AVIStreamRead(v, kFrames, 1, nullptr, 0, nullptr, nullptr), 0);
    // Sound runs across the parts in one read.
    std::vector<BYTE> all(kFrames * kSoundChunk);
    LONG bytes = 0, samples = 0;
    ASSERT_EQ(AVIStreamRead(a, 0, AVIStreamLength(a), all.data(), static_cast<LONG>(all.size()), &bytes, &samples),
              AVIERR_OK);
    EXPECT_EQ(bytes, static_cast<LONG>(all.size()));
    for (int i = 0; i < kFrames; ++i)
      EXPECT_EQ(std::vector<BYTE>(all.begin() + i * kSoundChunk, all.begin() + (i + 1) * kSoundChunk),
                Payload(100 + i, kSoundChunk))
          << "chunk " << i;
  }
}

TEST_F(AviOpenDmlTest, ARecordingCutInItsLastPartKeepsTheFramesThatPartHolds) {
  OpenDmlWriter w;
  const int v = w.AddStream(AviStreamSpec::Video(MakeFourCC('t', 'e', 's', 't'), 2, 2, 24, 10));
  const int a = w.AddStream(AviStreamSpec::Pcm(1, 2000, 16));
  for (int i = 0; i < kFrames; ++i) {
    // No holes here, so the file is small enough to read whole and cut.
    if (i > 0 && i % kFramesPerPart == 0) w.BeginPart();
    w.AddFrame(v, Frame(i), IsKey(i));
    w.AddSound(a, Payload(100 + i, kSoundChunk));
  }
  const std::string path = dir.File("whole.avi");
  ASSERT_TRUE(w.Write(path));
  // Cut in the middle of frame 25's data: the last part's standard indexes are lost.
  std::vector<BYTE> data = ReadWholeFile(path);
  // Each loop pass adds one frame and then one sound chunk, so chunk 2*25 = 50 is frame 25.
  const AviWrittenChunk& frame25 = w.Chunks().at(2 * 25);  // frames and sound chunks alternate
  ASSERT_EQ(frame25.stream, v);
  // Keeps frame 25's 8-byte chunk header and 3 of its data bytes. Frames 20–24 and their sound
  // survive, but the last part's indexes, written later in the file, are gone.
  data.resize(static_cast<std::size_t>(frame25.headerOffset) + 8 + 3);
  WriteWholeFile(dir.File("cut.avi"), data);

  OpenedAvi avi(dir.File("cut.avi"));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  PAVISTREAM sound = avi.Stream(streamtypeAUDIO);
  // Frames 0–24 remain, and sound for 25 chunks is 25*200 = 5000 samples.
  EXPECT_EQ(AVIStreamLength(s), 25);
  EXPECT_EQ(AVIStreamLength(sound), static_cast<LONG>(25 * kSoundChunk / 2));
  for (int i : {19, 20, 24}) {
    std::vector<BYTE> buf(64);
    LONG bytes = 0;
    ASSERT_EQ(AVIStreamRead(s, i, 1, buf.data(), 64, &bytes, nullptr), AVIERR_OK) << i;
    buf.resize(bytes);
    EXPECT_EQ(buf, Frame(i)) << i;
  }
  // The indexed parts keep their recorded key frames; the cut part records none.
  EXPECT_EQ(AVIStreamFindSample(s, 19, FIND_PREV | FIND_KEY), 16);
  // Frames 20 and 24 were written as key frames, but without their part's index the reader finds
  // none after 16.
  EXPECT_EQ(AVIStreamFindSample(s, 24, FIND_PREV | FIND_KEY), 16);
}

TEST_F(AviOpenDmlTest, AnUnusableSuperIndexLeavesTheFirstPartsIdx1) {
  struct Case {
    const char* name;
    OpenDmlOptions options;
    LONG frames;
  } cases[] = {
      {"every standard index listed 50 times", {}, kFrames},
      {"no super index", {}, kFramesPerPart},
      {"a super index of another type", {}, kFramesPerPart},
      {"three longs per entry", {}, kFramesPerPart},
  };
  cases[0].options.superRepeat = 50;
  cases[1].options.writeSuperIndex = false;
  cases[2].options.superType = 1;
  cases[3].options.superLongsPerEntry = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedAvi avi(WriteParts(dir, "damaged.avi", c.options));
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM v = avi.Stream(streamtypeVIDEO);
    EXPECT_EQ(AVIStreamLength(v), c.frames);
    LONG bytes = 0;
    // The last frame in reach must still read at its full size.
    EXPECT_EQ(AVIStreamRead(v, c.frames - 1, 1, nullptr, 0, &bytes, nullptr), AVIERR_OK);
    EXPECT_EQ(bytes, static_cast<LONG>(Frame(c.frames - 1).size()));
  }
}

TEST_F(AviOpenDmlTest, PaletteChangesInEveryPartApplyFromTheNextFrame) {
  OpenDmlWriter w;
  const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const int v = w.AddStream(AviStreamSpec::Video(BI_RGB, 4, 1, 8, 10, 1, table));
  // Entry 1 of the table changes before frame 3 in the first part and before frame 13 in the
  // second.
  for (int i = 0; i < 20; ++i) {
    if (i == 10) w.BeginPart();
    if (i == 3 || i == 13) {
      // The red value is i*10: 30 at frame 3 and 130 at frame 13.
      const PALETTEENTRY red[1] = {{static_cast<BYTE>(i * 10), 0, 0, 0}};
      w.AddPaletteChange(v, 1, red);
    }
    w.AddFrame(v, std::vector<BYTE>{1, 1, 1, 1});
  }
  const std::string path = dir.File("palette.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  EXPECT_EQ(AVIStreamLength(s), 20);
  struct Find {
    LONG pos, want;
  } finds[] = {{2, -1}, {3, 3}, {12, 3}, {13, 13}, {19, 13}};
  for (const Find& f : finds) EXPECT_EQ(AVIStreamFindSample(s, f.pos, FIND_PREV | FIND_FORMAT), f.want) << f.pos;
  BYTE format[40 + 8];
  LONG size = sizeof format;
  ASSERT_EQ(AVIStreamReadFormat(s, 15, format, &size), AVIERR_OK);
  // The table starts at byte 40 and entry 1 at 44. Byte 2 of an RGBQUAD is red, and sample 15
  // follows the change at 13, so the value is 130.
  EXPECT_EQ(format[40 + 4 + 2], 130);  // entry 1's red in force at sample 15
}

// The movie's idx1 replaced by count entries that name the chunks of
// entries in turn (offsets and flags of the original entries).
std::string WithIdx1(const TempDir& dir, const AviWriter& w, const std::string& path, std::size_t count,
                     const std::vector<std::size_t>& entries) {
  std::vector<BYTE> data = ReadWholeFile(path);
  const std::size_t idx1 = static_cast<std::size_t>(w.Idx1Offset());
  // Takes every entry from the idx1 data to the end of the file, which assumes idx1 is the file's
  // last chunk.
  std::vector<AviIndexEntry> original((data.size() - idx1 - 8) / sizeof(AviIndexEntry));
  std::memcpy(original.data(), data.data() + idx1 + 8, original.size() * sizeof(AviIndexEntry));
  data.resize(idx1 + 8);
  // The entries are repeated cyclically: with {0,1}, entries k = 0, 1, 2, 3… name chunks 0, 1, 0,
  // 1…
  for (std::size_t k = 0; k < count; ++k) {
    const AviIndexEntry& e = original[entries[k % entries.size()]];
    const BYTE* p = reinterpret_cast<const BYTE*>(&e);
    data.insert(data.end(), p, p + sizeof e);
  }
  const DWORD idx1Size = static_cast<DWORD>(count * sizeof(AviIndexEntry));
  // Patches the idx1 chunk size (bytes 4–7 after its tag) and the RIFF size at file offset 4 to
  // match the new length.
  std::memcpy(data.data() + idx1 + 4, &idx1Size, 4);
  const DWORD riffSize = static_cast<DWORD>(data.size() - 8);
  std::memcpy(data.data() + 4, &riffSize, 4);
  const std::string out = dir.File("repeated.avi");
  WriteWholeFile(out, data);
  return out;
}

TEST_F(AviOpenDmlTest, Idx1EntriesNamingOneChunkAgainCollapse) {
  AviWriter w;
  const int v = w.AddStream(AviStreamSpec::Video(MakeFourCC('t', 'e', 's', 't'), 2, 2, 24, 10));
  for (int i = 0; i < 3; ++i) w.AddFrame(v, Frame(i), true);
  const std::string path = dir.File("three.avi");
  ASSERT_TRUE(w.Write(path));
  struct Case {
    const char* name;
    std::vector<std::size_t> entries;
    LONG frames;
  } cases[] = {
      {"one chunk 200000 times", {0}, 1},
      {"two chunks in turn", {0, 1}, 2},
      {"the last chunk, then the first again", {2, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedAvi avi(WithIdx1(dir, w, path, 200000, c.entries));
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM s = avi.Stream(streamtypeVIDEO);
    EXPECT_EQ(AVIStreamLength(s), c.frames);
  }
}

TEST_F(AviOpenDmlTest, SoundBeforeALaterStartIsSilence) {
  struct Case {
    const char* name;
    WORD bits;
    BYTE silence;
  } cases[] = {{"16-bit", 16, 0x00}, {"8-bit", 8, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviWriter w;
    AviStreamSpec spec = AviStreamSpec::Pcm(1, 8000, c.bits);
    // dwStart counts samples: 4000 at 8000 a second is half a second.
    spec.dwStart = 4000;  // half a second late
    const int a = w.AddStream(spec);
    const DWORD block = c.bits / 8;
    // Four chunks of 1000 samples make the stream's 4000 samples, one block of bits/8 bytes each.
    for (int i = 0; i < 4; ++i) w.AddSound(a, Payload(i + 1, 1000 * block));
    const std::string path = dir.File("late.avi");
    ASSERT_TRUE(w.Write(path));
    OpenedAvi avi(path);
    PAVISTREAM s = avi.Stream(streamtypeAUDIO);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(AVIStreamStart(s), 4000);
    EXPECT_EQ(AVIStreamLength(s), 4000);
    // Start plus length is 8000 samples, which at 8000 a second is 1000 ms.
    EXPECT_EQ(AVIStreamSampleToTime(s, AVIStreamStart(s) + AVIStreamLength(s)), 1000);
    LONG bytes = 0, samples = 0;
    // A convenient read before the start: as much silence as a chunk holds.
    ASSERT_EQ(AVIStreamRead(s, 0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 1000);
    // Reads stop at the start, so the stream's own samples come next.
    std::vector<BYTE> buf(8000 * block, 0x33);
    ASSERT_EQ(AVIStreamRead(s, 1000, 8000, buf.data(), static_cast<LONG>(buf.size()), &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 3000);
    EXPECT_EQ(bytes, static_cast<LONG>(3000 * block));
    // Silence is 0 for signed 16-bit PCM and the midpoint 0x80 for unsigned 8-bit PCM.
    for (LONG i = 0; i < bytes; ++i) ASSERT_EQ(buf[i], c.silence) << i;
    ASSERT_EQ(AVIStreamRead(s, 4000, 1000, buf.data(), static_cast<LONG>(buf.size()), &bytes, &samples), AVIERR_OK);
    buf.resize(bytes);
    EXPECT_EQ(buf, Payload(1, 1000 * block));
    // A negative position is rejected with a negative error.
    EXPECT_LT(AVIStreamRead(s, -1, 1, buf.data(), 100, &bytes, &samples), 0);
  }
}

// An MPEG-4 movie from ffmpeg (a key frame every 12 frames) with its idx1
// cut off: the file records no key frames, so they are learned from the
// codec's parser and the decoder, on one stream shared by several handles.
TEST_F(AviOpenDmlTest, KeyFramesLearnedWithoutIdx1AgreeAcrossThreads) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not available";
  const std::string intact = dir.File("mpeg4.avi");
  ASSERT_TRUE(
      RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 6 -c:v mpeg4 -g 12 -bf 0 " + intact));
  std::vector<BYTE> data = ReadWholeFile(intact);
  const BYTE tag[] = {'i', 'd', 'x', '1'};
  // find_end finds the last "idx1" tag, and everything from there to the end of the file is
  // dropped.
  const auto at = std::find_end(data.begin(), data.end(), std::begin(tag), std::end(tag));
  ASSERT_NE(at, data.end());
  data.erase(at, data.end());
  const std::string cut = dir.File("noidx1.avi");
  WriteWholeFile(cut, data);

  OpenedAvi avi(cut);
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM a = avi.Stream(streamtypeVIDEO);
  PAVISTREAM b = avi.Stream(streamtypeVIDEO);  // the same stream through a second handle
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(AVIStreamLength(a), 60);
  AVIFILEINFOA info{};
  ASSERT_EQ(AVIFileInfoA(avi.file, &info, sizeof info), AVIERR_OK);
  EXPECT_EQ(info.dwCaps & AVIFILECAPS_ALLKEYFRAMES, 0u);
  std::vector<LONG> found[2];
  // Records the previous key frame for every sample, walking up or down, and decodes every seventh
  // sample along the way. Both threads thus learn key frames while the other is decoding. A
  // downward walk is reversed so both lists are in sample order.
  auto run = [](PAVISTREAM s, std::vector<LONG>& out, bool downward) {
    PGETFRAME frame = AVIStreamGetFrameOpen(s, nullptr);
    for (LONG i = 0; i < 60; ++i) {
      const LONG n = downward ? 59 - i : i;
      out.push_back(AVIStreamFindSample(s, n, FIND_PREV | FIND_KEY));
      if (frame && n % 7 == 0) AVIStreamGetFrame(frame, n);
    }
    if (frame) AVIStreamGetFrameClose(frame);
    if (downward) std::reverse(out.begin(), out.end());
  };
  std::thread up(run, a, std::ref(found[0]), false);
  std::thread down(run, b, std::ref(found[1]), true);
  up.join();
  down.join();
  for (int t = 0; t < 2; ++t)
    for (LONG n = 0; n < 60; ++n) EXPECT_EQ(found[t][n], n - n % 12) << "thread " << t << " sample " << n;
  // Searching forward from 13 finds the next key frame, 24.
  EXPECT_EQ(AVIStreamFindSample(a, 13, FIND_NEXT | FIND_KEY), 24);
}

}  // namespace
