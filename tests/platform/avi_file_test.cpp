/*
 * Checks the AVI file service against movies that AviWriter builds in a temporary folder: sample
 * and time conversion, key-frame and palette-change searches with and without idx1, reads and size
 * queries for pictures and fixed-size sound, stored formats and stream info, the error each kind
 * of bad file opens with, the counted start and stop of the service, and stream handles kept past
 * their file. AviFileTest cases start the service through the fixture's AviSession and release
 * handles through OpenedAvi locals, which are destroyed before the fixture's members. The service
 * test runs without the fixture because it needs the service stopped at first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/avi/AviFile.h"
#include "tests/platform/AviFileTestSupport.h"

namespace {

// Members are destroyed in reverse order, so dir goes before session, and both go after each
// test's OpenedAvi locals have released their handles.
class AviFileTest : public ::testing::Test {
 protected:
  AviSession session;
  TempDir dir;
};

// Sets whether the writer emits idx1 and whether its offsets count from the file start; the cases
// below call these absolute and relative.
AviWriterOptions Idx1(bool write, bool fromFileStart) {
  AviWriterOptions o;
  o.writeIdx1 = write;
  o.idx1FromFileStart = fromFileStart;
  return o;
}

// Video stream 0 with frames of 100 + n bytes; key frames where keys says so.
std::string WriteKeyedMovie(const TempDir& dir, const std::string& name, const std::vector<bool>& keys,
                            AviWriterOptions options = {}, FOURCC compression = MakeFourCC('t', 'e', 's', 't')) {
  AviWriter w(options);
  const int v = w.AddStream(AviStreamSpec::Video(compression, 8, 8, 24, 15));
  // Frame i holds 100 + i bytes of Payload(i), so a size alone tells which sample a read returned.
  for (std::size_t i = 0; i < keys.size(); ++i) w.AddFrame(v, Payload(static_cast<int>(i), 100 + i), keys[i]);
  const std::string path = dir.File(name);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
  EXPECT_TRUE(w.Write(path));
  return path;
}

TEST_F(AviFileTest, SampleTimeConversionRoundsToNearestAndSamplesOwnTheirInterval) {
  struct Case {
    DWORD scale, rate;
    LONG sample, time;
  } cases[] = {
      {1, 15, 1, 67},
      {1, 15, 2, 133},
      {1, 15, 15, 1000},
      {1001, 30000, 1, 33},
      {1001, 30000, 3, 100},
      {1, 22050, 11025, 500},
      {1, 22050, 11, 0},
      {1, 22050, 12, 1},
      {1, 44100, 441000, 10000},
      {1, 15, 54000, 3600000},
      {1000, 1, 3000, 0x7fffffff},  // 3e9 ms does not fit: clamped
  };
  AviWriter w;
  // One stream per case, so case i is video stream i below.
  for (const Case& c : cases) {
    AviStreamSpec s = AviStreamSpec::Video(BI_RGB, 2, 2, 24, c.rate, c.scale);
    w.AddStream(s);
  }
  const std::string path = dir.File("rates.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PAVISTREAM s = avi.Stream(streamtypeVIDEO, static_cast<LONG>(i));
    ASSERT_NE(s, nullptr);
    // Times are rounded to the nearest millisecond: at 1/15, sample 1 is 66.7 and gives 67; at
    // 1/22050, sample 11 is 0.499 and gives 0, while 12 is 0.544 and gives 1.
    EXPECT_EQ(AVIStreamSampleToTime(s, c.sample), c.time) << c.scale << "/" << c.rate << " sample " << c.sample;
    // TimeToSample(t) is the sample whose interval holds t.
    for (LONG t : {0, 1, 33, 66, 67, 499, 500, 1000, 99999}) {
      // So t lies between the time of got and the time of got + 1: at 15 fps sample 1 starts at
      // 67, so t = 66 is still sample 0.
      const LONG got = AVIStreamTimeToSample(s, t);
      EXPECT_LE(AVIStreamSampleToTime(s, got), t) << c.scale << "/" << c.rate << " t=" << t;
      EXPECT_GT(AVIStreamSampleToTime(s, got + 1), t) << c.scale << "/" << c.rate << " t=" << t;
    }
  }
  PAVISTREAM fps15 = avi.Stream(streamtypeVIDEO, 0);
  EXPECT_EQ(AVIStreamTimeToSample(fps15, 66), 0);
  EXPECT_EQ(AVIStreamTimeToSample(fps15, 67), 1);
  EXPECT_EQ(AVIStreamTimeToSample(fps15, 133), 2);
}

TEST_F(AviFileTest, ZeroRateGivesNoTimes) {
  AviWriter w;
  w.AddStream(AviStreamSpec::Video(BI_RGB, 2, 2, 24, 0));
  const std::string path = dir.File("zero.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  // With rate 0 no time can be computed, so both directions report -1.
  EXPECT_EQ(AVIStreamSampleToTime(s, 10), -1);
  EXPECT_EQ(AVIStreamTimeToSample(s, 10), -1);
}

TEST_F(AviFileTest, KeyFrameSearchesInEveryIndexLayout) {
  // Samples 0 and 1 are delta frames: nothing before them is a key frame.
  const std::vector<bool> keys = {false, false, true, false, false, true, false};
  // Recorded uses the idx1 flags; all key makes every sample its own key frame; none makes every
  // key search fail.
  enum Known { kRecorded, kAllKey, kNone };
  struct Layout {
    const char* name;
    AviWriterOptions options;
    FOURCC compression;
    Known keys;  // without idx1 nothing is guessed: an intra-only codec is all key, an unknown one has none
  } layouts[] = {
      {"relative idx1", Idx1(true, false), MakeFourCC('t', 'e', 's', 't'), kRecorded},
      {"absolute idx1", Idx1(true, true), MakeFourCC('t', 'e', 's', 't'), kRecorded},
      {"no idx1, a codec nobody parses", Idx1(false, false), MakeFourCC('t', 'e', 's', 't'), kNone},
      {"no idx1, MJPEG", Idx1(false, false), MakeFourCC('M', 'J', 'P', 'G'), kAllKey},
      {"no idx1, raw pictures", Idx1(false, false), BI_RGB, kAllKey},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    OpenedAvi avi(WriteKeyedMovie(dir, "keys.avi", keys, l.options, l.compression));
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM s = avi.Stream(streamtypeVIDEO);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(AVIStreamLength(s), 7);
    struct Find {
      // want applies when idx1 records the flags, wantUnkeyed when every sample is key; with keys
      // at 2 and 5, a backward search from 4 finds 2 and a forward one from 3 finds 5.
      LONG pos, flags, want, wantUnkeyed;
    } finds[] = {
        {0, FIND_PREV | FIND_KEY, -1, 0},  {1, FIND_PREV | FIND_KEY, -1, 1}, {2, FIND_PREV | FIND_KEY, 2, 2},
        {4, FIND_PREV | FIND_KEY, 2, 4},   {6, FIND_PREV | FIND_KEY, 5, 6},  {-1, FIND_PREV | FIND_KEY, -1, -1},
        {0, FIND_NEXT | FIND_KEY, 2, 0},   {3, FIND_NEXT | FIND_KEY, 5, 3},  {6, FIND_NEXT | FIND_KEY, -1, 6},
        {7, FIND_PREV | FIND_KEY, -1, -1},  // past the index
    };
    // Chosen per layout; kNone expects -1 from every search, including the in-range ones.
    for (const Find& f : finds)
      EXPECT_EQ(AVIStreamFindSample(s, f.pos, f.flags), l.keys == kRecorded ? f.want
                                                        : l.keys == kAllKey ? f.wantUnkeyed
                                                                            : -1)
          << "pos " << f.pos << " flags " << f.flags;
    // Every sample reads back as written.
    for (LONG i = 0; i < 7; ++i) {
      std::vector<BYTE> buf(200);
      LONG bytes = 0, samples = 0;
      // 200 bytes hold the largest frame, sample 6 at 106 bytes.
      ASSERT_EQ(AVIStreamRead(s, i, 1, buf.data(), 200, &bytes, &samples), AVIERR_OK);
      EXPECT_EQ(bytes, 100 + i);
      EXPECT_EQ(samples, 1);
      buf.resize(bytes);
      // Compared after shrinking to the reported size, since the buffer holds 200 bytes.
      EXPECT_EQ(buf, Payload(i, 100 + i));
    }
    AVIFILEINFOA info{};
    ASSERT_EQ(AVIFileInfoA(avi.file, &info, sizeof info), AVIERR_OK);
    // The file-level all-key capability is set only in the layouts where every sample counts as
    // key.
    EXPECT_EQ((info.dwCaps & AVIFILECAPS_ALLKEYFRAMES) != 0, l.keys == kAllKey);
    EXPECT_EQ(info.dwStreams, 1u);
  }
}

TEST_F(AviFileTest, AllKeyFramesOnlyWhenTheIndexCoversEveryKeyedSample) {
  struct Case {
    const char* name;
    std::vector<bool> keys;
    std::optional<DWORD> length;
    bool want;
  } cases[] = {
      {"all key", {true, true, true}, {}, true},
      {"one delta", {true, false, true}, {}, false},
      // The header's length is not trusted: the index holds the whole stream.
      {"length beyond the index", {true, true, true}, 10u, true},
  };
  for (const Case& c : cases) {
    AviWriter w;
    AviStreamSpec spec = AviStreamSpec::Video(BI_RGB, 2, 2, 24, 15);
    // The third case sets the header length to 10 while the stream holds 4 samples.
    spec.lengthOverride = c.length;
    const int v = w.AddStream(spec);
    for (bool k : c.keys) w.AddFrame(v, Payload(1, 16), k);
    w.AddFrame(v, {}, false);  // a 0-byte "no change" sample is not a delta frame
    const std::string path = dir.File("caps.avi");
    ASSERT_TRUE(w.Write(path));
    OpenedAvi avi(path);
    ASSERT_EQ(avi.result, AVIERR_OK);
    AVIFILEINFOA info{};
    ASSERT_EQ(AVIFileInfoA(avi.file, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ((info.dwCaps & AVIFILECAPS_ALLKEYFRAMES) != 0, c.want) << c.name;
  }
}

TEST_F(AviFileTest, LengthCountsTheSamplesPresentAndReadsPastThemFail) {
  // The header counts 20 samples (a cut file, or a placeholder), the file holds 5.
  AviWriter w;
  AviStreamSpec spec = AviStreamSpec::Video(MakeFourCC('t', 'e', 's', 't'), 8, 8, 24, 15);
  spec.lengthOverride = 20;
  const int v = w.AddStream(spec);
  for (int i = 0; i < 5; ++i) w.AddFrame(v, Payload(i, 50), true);
  const std::string path = dir.File("parts.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  EXPECT_EQ(AVIStreamStart(s), 0);
  EXPECT_EQ(AVIStreamLength(s), 5);
  std::vector<BYTE> buf(100);
  // Preset to 7 so the test sees them overwritten: a failed read must leave bytes at 0.
  LONG bytes = 7, samples = 7;
  EXPECT_EQ(AVIStreamRead(s, 4, 1, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 50);
  // Positions inside the header's 20 but past the 5 present all fail, for reads, size queries and
  // key searches alike.
  for (LONG pos : {5, 12, 19}) {
    EXPECT_LT(AVIStreamRead(s, pos, 1, nullptr, 0, &bytes, &samples), 0) << pos;
    EXPECT_LT(AVIStreamRead(s, pos, 1, buf.data(), 100, &bytes, &samples), 0) << pos;
    EXPECT_EQ(bytes, 0);
    EXPECT_LT(AVIStreamFindSample(s, pos, FIND_PREV | FIND_KEY), 0) << pos;
  }
  EXPECT_EQ(AVIStreamFindSample(s, 4, FIND_PREV | FIND_KEY), 4);
  AVISTREAMINFOA info{};
  ASSERT_EQ(AVIStreamInfoA(s, &info, sizeof info), AVIERR_OK);
  // Stream info also reports the samples present, not the 20 in the header.
  EXPECT_EQ(info.dwLength, 5u);
}

TEST_F(AviFileTest, VideoReadsAndSizeQueries) {
  // Frames are 100, 101, 102 and 103 bytes, all key.
  OpenedAvi avi(WriteKeyedMovie(dir, "reads.avi", {true, true, true, true}));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  struct Case {
    LONG start, count, bufferSize;
    bool buffer;
    HRESULT want;
    LONG bytes, samples;
  } cases[] = {
      {1, 1, 0, false, AVIERR_OK, 101, 1},  // size query
      {1, 2, 0, false, AVIERR_OK, 203, 2},
      {0, AVISTREAMREAD_CONVENIENT, 0, false, AVIERR_OK, 100, 1},
      {1, 2, 1000, true, AVIERR_OK, 203, 2},
      {1, 2, 150, true, AVIERR_OK, 101, 1},            // the second does not fit
      {1, 1, 100, true, AVIERR_BUFFERTOOSMALL, 0, 0},  // the first does not fit
      {3, 5, 1000, true, AVIERR_OK, 103, 1},           // clipped at the end
      {-1, 1, 1000, true, AVIERR_BADPARAM, 0, 0},
  };
  // Worked: 1+2 needs 101 + 102 = 203 bytes; into 150 only the 101 fits, so one sample; into 100
  // not even that, hence BUFFERTOOSMALL; from 3, five samples clip to the last one, 103 bytes.
  for (const Case& c : cases) {
    std::vector<BYTE> buf(1000);
    // Preset to -5 so each case shows what a call writes, including zeros on failure.
    LONG bytes = -5, samples = -5;
    const HRESULT hr =
        AVIStreamRead(s, c.start, c.count, c.buffer ? buf.data() : nullptr, c.bufferSize, &bytes, &samples);
    EXPECT_EQ(hr, c.want) << c.start << "+" << c.count << " in " << c.bufferSize;
    EXPECT_EQ(bytes, c.bytes) << c.start << "+" << c.count << " in " << c.bufferSize;
    EXPECT_EQ(samples, c.samples) << c.start << "+" << c.count << " in " << c.bufferSize;
  }
  // Outputs may be left out.
  std::vector<BYTE> buf(200);
  EXPECT_EQ(AVIStreamRead(s, 0, 1, buf.data(), 200, nullptr, nullptr), AVIERR_OK);
}

TEST_F(AviFileTest, FixedSizeSoundReadsRunAcrossChunks) {
  // 16-bit stereo: 4-byte samples in chunks of 10, 0, 5 and 20 samples.
  AviWriter w;
  // Stereo 16-bit gives 4-byte samples, so chunks of 10, 0, 5 and 20 hold samples 0-9, none, 10-14
  // and 15-34.
  const int a = w.AddStream(AviStreamSpec::Pcm(2, 8000, 16));
  std::vector<BYTE> all;
  for (int n : {10, 0, 5, 20}) {
    std::vector<BYTE> chunk = Payload(n, static_cast<std::size_t>(n) * 4);
    all.insert(all.end(), chunk.begin(), chunk.end());
    w.AddSound(a, chunk);
  }
  const std::string path = dir.File("sound.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM s = avi.Stream(streamtypeAUDIO);
  ASSERT_NE(s, nullptr);
  // Only a sound stream exists, so a video request fails.
  EXPECT_EQ(avi.Stream(streamtypeVIDEO), nullptr);
  EXPECT_EQ(AVIStreamLength(s), 35);
  struct Case {
    LONG start, count, bufferSize;
    HRESULT want;
    LONG samples;
  } cases[] = {
      {0, 35, 1000, AVIERR_OK, 35},
      {8, 10, 1000, AVIERR_OK, 10},                       // 2 + 5 + 3 across three chunks
      {8, AVISTREAMREAD_CONVENIENT, 1000, AVIERR_OK, 2},  // the rest of the first chunk
      {12, AVISTREAMREAD_CONVENIENT, 1000, AVIERR_OK, 3},
      {15, AVISTREAMREAD_CONVENIENT, 1000, AVIERR_OK, 20},
      {0, 35, 30, AVIERR_OK, 7},  // whole samples that fit
      {0, 35, 3, AVIERR_BUFFERTOOSMALL, 0},
      {30, 10, 1000, AVIERR_OK, 5},  // clipped at the end
      {35, 1, 1000, AVIERR_NODATA, 0},
  };
  // Worked: 8+10 takes 8-9 from the first chunk, then 10-14 and 15-17; a convenient read stops at
  // its chunk's end, so from 12 it gets 12-14; 30 bytes hold 7 whole 4-byte samples, 3 bytes hold
  // none.
  for (const Case& c : cases) {
    std::vector<BYTE> buf(1000);
    LONG bytes = 0, samples = 0;
    EXPECT_EQ(AVIStreamRead(s, c.start, c.count, buf.data(), c.bufferSize, &bytes, &samples), c.want)
        << c.start << "+" << c.count;
    EXPECT_EQ(samples, c.samples) << c.start << "+" << c.count;
    EXPECT_EQ(bytes, c.samples * 4) << c.start << "+" << c.count;
    if (c.samples > 0) {
      // Sound reads are contiguous, so the bytes match the concatenated payloads at start * 4.
      EXPECT_EQ(0, std::memcmp(buf.data(), all.data() + c.start * 4, static_cast<std::size_t>(bytes)))
          << c.start << "+" << c.count;
    }
  }
  LONG bytes = 0, samples = 0;
  EXPECT_EQ(AVIStreamRead(s, 0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
  // A convenient read from 0 is the first chunk: 10 samples, 40 bytes.
  EXPECT_EQ(bytes, 40);
  EXPECT_EQ(AVIStreamRead(s, 3, 100, nullptr, 0, &bytes, &samples), AVIERR_OK);
  // From 3, the 100 requested clip to the 32 left of 35.
  EXPECT_EQ(samples, 32);
  // Every sample counts as a key frame.
  EXPECT_EQ(AVIStreamFindSample(s, 17, FIND_PREV | FIND_KEY), 17);
}

TEST_F(AviFileTest, SoundFormatsAreHandedOnAsStored) {
  // Format chunks of 14, 16 and 18 bytes are returned at the size they were stored with.
  for (std::size_t size : {14u, 16u, 18u}) {
    AviWriter w;
    const int a = w.AddStream(AviStreamSpec::Pcm(1, 11025, 8, size));
    w.AddSound(a, Payload(1, 100));
    const std::string path = dir.File("fmt.avi");
    ASSERT_TRUE(w.Write(path));
    OpenedAvi avi(path);
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM s = avi.Stream(streamtypeAUDIO);
    LONG formatSize = 0;
    ASSERT_EQ(AVIStreamReadFormat(s, 0, nullptr, &formatSize), AVIERR_OK);
    EXPECT_EQ(formatSize, static_cast<LONG>(size));
    WAVEFORMATEX wf{};
    // WAVEFORMATEX is 18 bytes, room for any of the three; the call sets room to the stored size.
    LONG room = sizeof wf;
    ASSERT_EQ(AVIStreamReadFormat(s, 0, &wf, &room), AVIERR_OK);
    EXPECT_EQ(room, static_cast<LONG>(size));
    EXPECT_EQ(wf.nSamplesPerSec, 11025u);
    // Mono 8-bit: one byte per block, which is also the stream's sample size.
    EXPECT_EQ(wf.nBlockAlign, 1);
    AVISTREAMINFOA info{};
    ASSERT_EQ(AVIStreamInfoA(s, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeAUDIO);
    EXPECT_EQ(info.dwSampleSize, 1u);
    EXPECT_EQ(info.dwRate, 11025u);
  }
}

TEST_F(AviFileTest, StreamsAreFoundByTypeInFileOrder) {
  AviWriter w;
  w.AddStream(AviStreamSpec::Pcm(1, 8000, 8));
  AviStreamSpec v0 = AviStreamSpec::Video(BI_RGB, 4, 4, 24, 15);
  v0.name = "first picture";
  w.AddStream(v0);
  w.AddStream(AviStreamSpec::Pcm(2, 8000, 16));
  // Stream order is audio, video, audio, video; the per-type index n counts only streams of that
  // type.
  AviStreamSpec v1 = AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 6, 2, 16, 10);
  v1.name = std::string(100, 'n');
  w.AddStream(v1);
  const std::string path = dir.File("order.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  AVISTREAMINFOA info{};
  ASSERT_EQ(AVIStreamInfoA(avi.Stream(streamtypeVIDEO, 1), &info, sizeof info), AVIERR_OK);
  EXPECT_EQ(info.fccHandler, SCREEN_CODEC_FOURCC);
  // A 100-character name comes back cut to 63 characters, leaving room for the terminator in
  // szName's 64.
  EXPECT_EQ(std::string(info.szName), std::string(63, 'n'));
  EXPECT_EQ(info.rcFrame.right, 6);
  EXPECT_EQ(info.rcFrame.bottom, 2);
  ASSERT_EQ(AVIStreamInfoA(avi.Stream(streamtypeVIDEO, 0), &info, sizeof info), AVIERR_OK);
  EXPECT_STREQ(info.szName, "first picture");
  ASSERT_EQ(AVIStreamInfoA(avi.Stream(streamtypeAUDIO, 1), &info, sizeof info), AVIERR_OK);
  // The second audio stream is stereo 16-bit: 4 bytes per sample.
  EXPECT_EQ(info.dwSampleSize, 4u);
  EXPECT_EQ(avi.Stream(streamtypeVIDEO, 2), nullptr);
  EXPECT_EQ(avi.Stream(streamtypeAUDIO, 2), nullptr);
  // Type 0 takes the fourth stream in file order, whatever its type.
  EXPECT_NE(avi.Stream(0, 3), nullptr);  // any type
}

TEST_F(AviFileTest, PaletteChangesBelongToTheNextSample) {
  // 8-bit, 4-entry table; changes before sample 3 and before sample 5.
  const RGBQUAD table[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  const PALETTEENTRY change1[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};  // entries 1 and 2
  const PALETTEENTRY change2[1] = {{200, 201, 202, 0}};          // entry 3
  struct Layout {
    const char* name;
    AviWriterOptions options;
  } layouts[] = {{"idx1", Idx1(true, false)}, {"movi walk", Idx1(false, false)}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    AviWriter w(l.options);
    const int v = w.AddStream(AviStreamSpec::Video(BI_RGB, 4, 2, 8, 15, 1, table));
    for (int i = 0; i < 8; ++i) {
      // A change added before frame i belongs to sample i, so the format changes sit at samples 3
      // and 5.
      if (i == 3) w.AddPaletteChange(v, 1, change1);
      if (i == 5) w.AddPaletteChange(v, 3, change2);
      w.AddFrame(v, Payload(i, 8), true);
    }
    const std::string path = dir.File("pal.avi");
    ASSERT_TRUE(w.Write(path));
    OpenedAvi avi(path);
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM s = avi.Stream(streamtypeVIDEO);
    EXPECT_EQ(AVIStreamLength(s), 8);
    struct Find {
      LONG pos, flags, want;
    } finds[] = {
        {0, FIND_PREV | FIND_FORMAT, -1}, {2, FIND_PREV | FIND_FORMAT, -1}, {3, FIND_PREV | FIND_FORMAT, 3},
        {4, FIND_PREV | FIND_FORMAT, 3},  {7, FIND_PREV | FIND_FORMAT, 5},  {0, FIND_NEXT | FIND_FORMAT, 3},
        {4, FIND_NEXT | FIND_FORMAT, 5},  {6, FIND_NEXT | FIND_FORMAT, -1},
    };
    // Backward searches return the latest change at or before pos, forward ones the first at or
    // after it, and -1 when there is none.
    for (const Find& f : finds) EXPECT_EQ(AVIStreamFindSample(s, f.pos, f.flags), f.want) << f.pos << " " << f.flags;
    struct Format {
      LONG pos;
      RGBQUAD want[4];
    } formats[] = {
        {0, {table[0], table[1], table[2], table[3]}},
        {2, {table[0], table[1], table[2], table[3]}},
        {3, {table[0], {3, 2, 1, 0}, {6, 5, 4, 0}, table[3]}},
        {7, {table[0], {3, 2, 1, 0}, {6, 5, 4, 0}, {202, 201, 200, 0}}},
    };
    for (const Format& f : formats) {
      // A 40-byte bitmap header plus four 4-byte entries gives 56.
      BYTE buf[40 + 16];
      LONG size = sizeof buf;
      ASSERT_EQ(AVIStreamReadFormat(s, f.pos, buf, &size), AVIERR_OK);
      EXPECT_EQ(size, 56);
      // Palette entries store red, green, blue but the table holds blue, green, red, so change {1,
      // 2, 3} reads back as {3, 2, 1}; changes accumulate, so sample 7 shows both.
      EXPECT_EQ(0, std::memcmp(buf + 40, f.want, 16)) << "format at " << f.pos;
    }
    AVISTREAMINFOA info{};
    ASSERT_EQ(AVIStreamInfoA(s, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.dwFormatChangeCount, 2u);
  }
}

TEST_F(AviFileTest, PaletteChangeAtTheFirstSample) {
  const RGBQUAD table[2] = {{1, 1, 1, 0}, {2, 2, 2, 0}};
  const PALETTEENTRY change[1] = {{9, 8, 7, 0}};
  AviWriter w;
  const int v = w.AddStream(AviStreamSpec::Video(BI_RGB, 4, 1, 8, 15, 1, table));
  w.AddPaletteChange(v, 0, change);
  w.AddFrame(v, Payload(0, 4));
  w.AddFrame(v, Payload(1, 4));
  const std::string path = dir.File("pal0.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  EXPECT_EQ(AVIStreamFindSample(s, 1, FIND_PREV | FIND_FORMAT), 0);
  EXPECT_EQ(AVIStreamFindSample(s, 0, FIND_NEXT | FIND_FORMAT), 0);
  BYTE buf[48];
  LONG size = 20;  // too small: filled as far as it goes
  EXPECT_EQ(AVIStreamReadFormat(s, 0, buf, &size), AVIERR_BUFFERTOOSMALL);
  // The call still reports the 48 bytes needed: 40 of header and two 4-byte entries.
  EXPECT_EQ(size, 48);
  size = 48;
  ASSERT_EQ(AVIStreamReadFormat(s, 0, buf, &size), AVIERR_OK);
  const RGBQUAD want = {7, 8, 9, 0};
  EXPECT_EQ(0, std::memcmp(buf + 40, &want, 4));
}

TEST_F(AviFileTest, OpenResults) {
  const std::string good = WriteKeyedMovie(dir, "good.avi", {true, true});
  const std::vector<BYTE> bytes = ReadWholeFile(good);
  ASSERT_GT(bytes.size(), 300u);
  auto variant = [&](const std::string& name, std::vector<BYTE> data) {
    WriteWholeFile(dir.File(name), data);
    return dir.File(name);
  };
  auto patched = [&](std::size_t at, const char* four) {
    std::vector<BYTE> v = bytes;
    for (std::size_t i = 0; i < 4; ++i) v.at(at + i) = static_cast<BYTE>(four[i]);
    return v;
  };
  const std::vector<BYTE> wave = patched(8, "WAVE");
  const std::vector<BYTE> noHdrl = patched(20, "xxxx");  // the hdrl list's type
  // Builds a one-stream movie with the same stream spec only to learn where its strf sits; the
  // patches below apply that offset to good.avi's bytes.
  const std::uint64_t strf = [&] {
    AviWriter w;
    w.AddStream(AviStreamSpec::Video(MakeFourCC('t', 'e', 's', 't'), 8, 8, 24, 15));
    w.Write(dir.File("probe.avi"));
    return w.StreamFormatOffset(0);
  }();
  const std::vector<BYTE> noStrf = patched(strf, "strF");
  std::vector<BYTE> shortFormat = bytes;
  shortFormat[strf + 4] = 20;  // a bitmap header cut to 20 bytes
  // A folder named like a movie must fail to open like a missing file.
  std::filesystem::create_directory(dir.File("folder.avi"));

  struct Case {
    const char* name;
    std::string path;
    HRESULT want;
  } cases[] = {
      {"good", good, AVIERR_OK},
      {"missing", dir.File("missing.avi"), AVIERR_FILEOPEN},
      {"folder", dir.File("folder.avi"), AVIERR_FILEOPEN},
      {"empty", variant("empty.avi", {}), AVIERR_FILEREAD},
      {"RIFF header only", variant("riff.avi", {bytes.begin(), bytes.begin() + 8}), AVIERR_FILEREAD},
      {"cut inside hdrl", variant("cut.avi", {bytes.begin(), bytes.begin() + 100}), AVIERR_FILEREAD},
      {"text", variant("text.avi", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}),
       AVIERR_BADFORMAT},
      {"RIFF WAVE", variant("wave.avi", wave), AVIERR_BADFORMAT},
      {"no hdrl", variant("nohdrl.avi", noHdrl), AVIERR_BADFORMAT},
      {"no strf", variant("nostrf.avi", noStrf), AVIERR_BADFORMAT},
      {"short bitmap header", variant("shortfmt.avi", shortFormat), AVIERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    // Preset to a non-null value so a failed open is seen to clear it.
    PAVIFILE f = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&f, c.path.c_str(), OF_SHARE_DENY_WRITE, nullptr), c.want) << c.name;
    EXPECT_EQ(f != nullptr, c.want == AVIERR_OK) << c.name;
    if (f) AVIFileRelease(f);
  }
  PAVIFILE f = nullptr;
  // Opening for writing is refused and also leaves the handle null.
  EXPECT_EQ(AVIFileOpenA(&f, good.c_str(), OF_WRITE, nullptr), AVIERR_READONLY);
  EXPECT_EQ(f, nullptr);
}

TEST(AviFileService, OpeningNeedsTheServiceAndCountingIsThreadSafe) {
  TempDir dir;
  AviWriter w;
  w.AddStream(AviStreamSpec::Video(BI_RGB, 2, 2, 24, 15));
  ASSERT_TRUE(w.Write(dir.File("a.avi")));
  const std::string path = dir.File("a.avi");
  PAVIFILE f = nullptr;
  // With no fixture the service is not started yet, so opening reports the class as not
  // registered.
  EXPECT_EQ(AVIFileOpenA(&f, path.c_str(), OF_SHARE_DENY_WRITE, nullptr), REGDB_E_CLASSNOTREG);

  std::vector<std::thread> threads;
  // Eight threads each start 1000 times and stop 999 times, so a correctly kept count ends 8 above
  // zero.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) AVIFileInit();
      for (int i = 0; i < 999; ++i) AVIFileExit();
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(AVIFileOpenA(&f, path.c_str(), OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK);
  AVIFileRelease(f);
  // Seven stops leave one start.
  for (int t = 0; t < 7; ++t) AVIFileExit();
  ASSERT_EQ(AVIFileOpenA(&f, path.c_str(), OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK);  // one left
  AVIFileRelease(f);
  AVIFileExit();
  EXPECT_EQ(AVIFileOpenA(&f, path.c_str(), OF_SHARE_DENY_WRITE, nullptr), REGDB_E_CLASSNOTREG);
  AVIFileExit();  // unpaired: ignored
  // Because the extra stop was ignored, one start is enough to open again.
  AVIFileInit();
  EXPECT_EQ(AVIFileOpenA(&f, path.c_str(), OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK);
  AVIFileRelease(f);
  AVIFileExit();
}

TEST_F(AviFileTest, HandlesOutliveTheirFile) {
  OpenedAvi* avi = new OpenedAvi(WriteKeyedMovie(dir, "life.avi", {true, true}));
  PAVISTREAM s = nullptr;
  // Taken directly rather than through OpenedAvi::Stream, so deleting avi releases the file but
  // not this stream.
  ASSERT_EQ(AVIFileGetStream(avi->file, &s, streamtypeVIDEO, 0), AVIERR_OK);
  delete avi;  // releases the file first
  LONG bytes = 0;
  EXPECT_EQ(AVIStreamRead(s, 1, 1, nullptr, 0, &bytes, nullptr), AVIERR_OK);
  EXPECT_EQ(bytes, 101);
  // Release returns the remaining reference count, 0 after the last one.
  EXPECT_EQ(AVIStreamRelease(s), 0u);
}

}  // namespace
