/*
 * Tests fetching decoded frames from AVI video streams. A frame object opened on a stream returns
 * a packed bitmap: a BITMAPINFOHEADER, then pixel rows that start after as many bytes as the
 * stream's own format, stored bottom-up. The helpers here read pixels back out of that block. The
 * first suite builds small movies with AviWriter to cover each uncompressed depth, empty samples,
 * palette changes and streams that get no frame object. The second suite makes movies once with
 * the ffmpeg command line and compares frames, sound and deferred conversion with ffmpeg's own
 * decoding, and skips when ffmpeg is missing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/avi/AviFile.h"
#include "tests/platform/AviFileTestSupport.h"

namespace {

// A colour as three ints, so the {-1,-1,-1} that PixelAt returns for an unknown depth stays
// distinct from every real colour.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// Lets gtest print both sides of a failed Rgb comparison as (r,g,b).
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A pixel of a returned packed bitmap, y counted from the top.
Rgb PixelAt(const void* packed, LONG formatSize, int x, int y) {
  // The header is copied out with memcpy rather than cast, so the block's alignment does not
  // matter.
  const auto* base = static_cast<const BYTE*>(packed);
  BITMAPINFOHEADER h;
  std::memcpy(&h, base, sizeof h);
  // Rows are stored bottom-up, so top-based y maps to stored row biHeight-1-y. For a 2x2 24-bit
  // picture, DibRowBytes gives 8 (6 bytes padded to 4), so y=0 reads the second stored row at
  // formatSize+8.
  const BYTE* row = base + formatSize + DibRowBytes(h.biWidth, h.biBitCount) * (h.biHeight - 1 - y);
  switch (h.biBitCount) {
    case 8: {
      RGBQUAD q;
      // The colour table is taken to start right after a 40-byte header, four bytes per entry. The
      // entry's red, green and blue are returned as stored, with no scaling.
      std::memcpy(&q, base + 40 + 4 * row[x], 4);
      return {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    case 16: {
      // Little-endian 5-5-5 word: red in bits 10–14, green 5–9, blue 0–4, each scaled from 0..31
      // to 0..255. For example, 0x7c00 gives red 31*255/31 = 255 and the other channels 0.
      const int v = row[2 * x] | (row[2 * x + 1] << 8);
      return {((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31};
    }
    // 24- and 32-bit pixels are stored in blue, green, red order, hence the reversed indexing.
    case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case 32: return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    default: return {-1, -1, -1};
  }
}

// Copies the leading header out of a returned block; memcpy avoids any alignment requirement.
BITMAPINFOHEADER HeaderOf(const void* packed) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, packed, sizeof h);
  return h;
}

// Asks for the format's size only, by passing a null buffer. Returned bitmaps put their pixels at
// this offset.
LONG FormatSizeOf(PAVISTREAM s) {
  LONG size = 0;
  AVIStreamReadFormat(s, 0, nullptr, &size);
  return size;
}

// Closes the frame object on scope exit and checks that the close succeeds. A null frame, from a
// failed open, is left alone, so tests can assert on it.
struct FrameObject {
  PGETFRAME frame;
  explicit FrameObject(PAVISTREAM s) : frame(AVIStreamGetFrameOpen(s, nullptr)) {}
  ~FrameObject() {
    if (frame) {
      EXPECT_EQ(AVIStreamGetFrameClose(frame), AVIERR_OK);
    }
  }
};

// Each test gets its own AviSession and a fresh temporary directory for the movies it writes.
class AviFrameTest : public ::testing::Test {
 protected:
  AviSession session;
  TempDir dir;
};

// Every case is a 2x2 picture. Stored rows read as bottom-left/right first, then top, unless the
// height is negative. In the 8-bit case, the palette's RGBQUADs are blue,green,red, so entries 1,
// 2 and 3 are blue, green and red, and the stored indices {3,2 | 1,0} give red and green at the
// bottom, blue and black at the top.
TEST_F(AviFrameTest, UncompressedFramesComeBackBottomUpWithTheStreamsFormatSize) {
  const RGBQUAD palette[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
  const Rgb black{0, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, red{255, 0, 0}, white{255, 255, 255};
  struct Case {
    const char* name;
    DWORD compression;
    LONG height;  // 2 rows, negative: stored top-down
    WORD bits;
    std::vector<BYTE> extra;  // after the header: colour table or masks
    std::vector<BYTE> frame;  // as stored, rows from the bottom unless top-down
    WORD wantBits;
    Rgb want[4];  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {"24-bit bottom-up",
       BI_RGB,
       2,
       24,
       {},
       {0, 0, 255, 0, 255, 0, 0, 0, /*top*/ 255, 0, 0, 255, 255, 255, 0, 0},
       24,
       {blue, white, red, green}},
      {"24-bit top-down",
       BI_RGB,
       -2,
       24,
       {},
       {255, 0, 0, 255, 255, 255, 0, 0, /*bottom*/ 0, 0, 255, 0, 255, 0, 0, 0},
       24,
       {blue, white, red, green}},
      {"24-bit rows left unpadded",
       BI_RGB,
       2,
       24,
       {},
       {0, 0, 255, 0, 255, 0, /*top*/ 255, 0, 0, 255, 255, 255},
       24,
       {blue, white, red, green}},
      {"32-bit",
       BI_RGB,
       2,
       32,
       {},
       {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
       32,
       {blue, black, red, green}},
      {"16-bit 555",
       BI_RGB,
       2,
       16,
       {},
       {0x00, 0x7c, 0xe0, 0x03, 0x1f, 0x00, 0xff, 0x7f},
       16,
       {blue, white, red, green}},
      {"8-bit with its colour table",
       BI_RGB,
       2,
       8,
       {std::begin(reinterpret_cast<const BYTE(&)[16]>(palette)),
        std::end(reinterpret_cast<const BYTE(&)[16]>(palette))},
       {3, 2, 0, 0, 1, 0, 0, 0},
       8,
       {blue, black, red, green}},
      {"4-bit",
       BI_RGB,
       2,
       4,
       {std::begin(reinterpret_cast<const BYTE(&)[16]>(palette)),
        std::end(reinterpret_cast<const BYTE(&)[16]>(palette))},
       {0x32, 0, 0, 0, 0x10, 0, 0, 0},
       4,
       {blue, black, red, green}},
      {"8-bit without a table becomes grey 24-bit",
       BI_RGB,
       2,
       8,
       {},
       {0, 255, 0, 0, 255, 0, 0, 0},
       24,
       {white, black, black, white}},
      {"16-bit 565 bit fields",
       BI_BITFIELDS,
       2,
       16,
       {0x00, 0xf8, 0, 0, 0xe0, 0x07, 0, 0, 0x1f, 0, 0, 0},
       {0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00, 0xff, 0xff},
       24,
       {blue, white, red, green}},
      {"32-bit bit fields",
       BI_BITFIELDS,
       2,
       32,
       {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0},
       {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
       32,
       {blue, black, red, green}},
  };
  // Each case writes, reopens and decodes its own one-frame movie at the same path. SCOPED_TRACE
  // tags any failure with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviWriter w;
    // Width 2 and the case's height and depth. The colour table or bit masks are appended to the
    // header just below.
    AviStreamSpec spec = AviStreamSpec::Video(c.compression, 2, c.height, c.bits, 15);
    spec.format.insert(spec.format.end(), c.extra.begin(), c.extra.end());
    // For depths of 8 or less, biClrUsed counts the appended table in 4-byte entries: 4 for the
    // 16-byte palette, and 0 for the 8-bit case without a table, which then comes back as grey
    // 24-bit.
    if (c.bits <= 8)
      reinterpret_cast<BITMAPINFOHEADER*>(spec.format.data())->biClrUsed = static_cast<DWORD>(c.extra.size() / 4);
    const int v = w.AddStream(spec);
    w.AddFrame(v, c.frame);
    const std::string path = dir.File("dib.avi");
    ASSERT_TRUE(w.Write(path));
    OpenedAvi avi(path);
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM s = avi.Stream(streamtypeVIDEO);
    // A null frame object here means the depth or compression was not accepted. The assert stops
    // the case before any frame is read.
    FrameObject fo(s);
    ASSERT_NE(fo.frame, nullptr);
    const void* packed = AVIStreamGetFrame(fo.frame, 0);
    ASSERT_NE(packed, nullptr);
    // Whatever the stored layout (top-down, bit fields, unpadded rows), the returned header is
    // always a 40-byte bottom-up BI_RGB header. Bit-field input comes out as 24-bit for 16-bit
    // masks and stays 32-bit for 32-bit masks.
    const BITMAPINFOHEADER h = HeaderOf(packed);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biWidth, 2);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, c.wantBits);
    // Size of the padded rows. For 24-bit this is 8*2 = 16, even for the case whose stored rows
    // were 6 bytes each.
    EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(DibRowBytes(2, c.wantBits) * 2));
    // PixelAt has no 4-bit branch, so the raw nibbles are compared instead. 0x32 is the bottom row
    // (red, green) and 0x10 the top row (blue, black), each row padded to 4 bytes.
    if (c.wantBits == 4) {
      // Two 4-bit pixels per byte: check the stored indices instead.
      const BYTE* bits = static_cast<const BYTE*>(packed) + FormatSizeOf(s);
      EXPECT_EQ(bits[0], 0x32);
      EXPECT_EQ(bits[4], 0x10);
      continue;
    }
    // Pixels sit at the stream's format size even when the output format differs. For the 565
    // case, that is 40+12 bytes of header and masks, in front of 24-bit rows.
    const Rgb got[4] = {PixelAt(packed, FormatSizeOf(s), 0, 0), PixelAt(packed, FormatSizeOf(s), 1, 0),
                        PixelAt(packed, FormatSizeOf(s), 0, 1), PixelAt(packed, FormatSizeOf(s), 1, 1)};
    // The loop keeps going after a mismatch so every wrong pixel is reported, tagged with its
    // index.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << "pixel " << i;
  }
}

// A 4x1 8-bit picture with a two-entry table (black, white). Empty samples repeat the last
// picture, and palette changes recolour it in place. One returned block is reused for every
// sample, and seeking back re-applies the table that was in force then.
TEST_F(AviFrameTest, EmptySamplesRepeatThePictureAndTheBlockNeverMoves) {
  const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const PALETTEENTRY toRed[1] = {{255, 0, 0, 0}};
  AviWriter w;
  // Width 4, height 1, 8 bits, a two-entry table: the format is 40 + 2*4 = 48 bytes, as checked
  // below.
  AviStreamSpec spec = AviStreamSpec::Video(BI_RGB, 4, 1, 8, 15, 1, table);
  // The stream claims 10 samples while only 5 are written, so fetches of sample 5 and beyond must
  // return null, not fail.
  spec.lengthOverride = 10;  // more samples than this part holds
  const int v = w.AddStream(spec);
  // The false argument writes an empty, non-key sample.
  w.AddFrame(v, {}, false);                      // 0: nothing shown yet
  w.AddFrame(v, std::vector<BYTE>{1, 0, 0, 0});  // 1
  w.AddFrame(v, {}, false);                      // 2: repeats 1
  w.AddPaletteChange(v, 1, toRed);               // from 3 on, entry 1 is red
  w.AddFrame(v, std::vector<BYTE>{0, 1, 0, 0});  // 3
  const PALETTEENTRY toGreen[1] = {{0, 255, 0, 0}};
  w.AddPaletteChange(v, 0, toGreen);  // from 4 on, entry 0 is green
  w.AddFrame(v, {}, false);           // 4: repeats 3 under the new table
  const std::string path = dir.File("empty.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  PAVISTREAM s = avi.Stream(streamtypeVIDEO);
  const LONG fs = FormatSizeOf(s);
  EXPECT_EQ(fs, 48);
  FrameObject fo(s);
  ASSERT_NE(fo.frame, nullptr);
  // Sample 0 is empty and has no earlier picture to repeat, so no frame comes back.
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 0), nullptr);
  void* first = AVIStreamGetFrame(fo.frame, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PixelAt(first, fs, 0, 0), (Rgb{255, 255, 255}));
  // Returning the same pointer shows that the frame object reuses one block instead of allocating
  // per sample.
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 2), first);
  EXPECT_EQ(PixelAt(first, fs, 0, 0), (Rgb{255, 255, 255}));
  // Sample 3 stores indices {0,1}. Entry 1 has become red, so pixel 0 is black and pixel 1 red.
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 3), first);  // same block, new content
  EXPECT_EQ(PixelAt(first, fs, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(first, fs, 1, 0), (Rgb{255, 0, 0}));  // the table in force at sample 3
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 4), first);
  // Sample 4 repeats sample 3's indices, but entry 0 is now green. The block's own colour table
  // must have been updated in place.
  EXPECT_EQ(PixelAt(first, fs, 0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(PixelAt(first, fs, 1, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 5), nullptr);  // past this part's index
  // A negative sample is rejected like one past the end.
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, -1), nullptr);
  EXPECT_EQ(AVIStreamGetFrame(fo.frame, 1), first);
  EXPECT_EQ(PixelAt(first, fs, 0, 0), (Rgb{255, 255, 255}));  // back before the change: white again
}

// Each stream here is a case the frame service refuses: unrecognised or unsupported codes, a depth
// no bitmap has, a picture too large, a negative width, and a sound stream. Opening a frame object
// on any of them yields null.
TEST_F(AviFrameTest, StreamsWithoutADecompressorGiveNoFrameObject) {
  AviWriter w;
  w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 4, 4, 16, 15));
  w.AddStream(AviStreamSpec::Video(MakeFourCC('W', 'Y', 'X', 'C'), 4, 4, 16, 15));
  w.AddStream(AviStreamSpec::Video(MakeFourCC('M', 'J', 'P', 'G'), 4, 4, 24, 15, 1, {}, SCREEN_CODEC_FOURCC));
  w.AddStream(AviStreamSpec::Video(MakeFourCC('z', 'q', '9', '!'), 4, 4, 24, 15));
  w.AddStream(AviStreamSpec::Video(BI_RGB, 4, 4, 7, 15));             // no such depth
  // 100000 x 100000 at 24 bits would need about 30 GB of pixels.
  w.AddStream(AviStreamSpec::Video(BI_RGB, 100000, 100000, 24, 15));  // far too large
  w.AddStream(AviStreamSpec::Video(MakeFourCC('M', 'J', 'P', 'G'), -4, 4, 24, 15));
  w.AddStream(AviStreamSpec::Pcm(1, 8000, 8));
  const std::string path = dir.File("none.avi");
  ASSERT_TRUE(w.Write(path));
  OpenedAvi avi(path);
  ASSERT_EQ(avi.result, AVIERR_OK);
  // The seven video streams are taken by their index among video streams, in the order they were
  // added.
  for (LONG i = 0; i < 7; ++i) {
    FrameObject fo(avi.Stream(streamtypeVIDEO, i));
    EXPECT_EQ(fo.frame, nullptr) << "video stream " << i;
  }
  FrameObject sound(avi.Stream(streamtypeAUDIO));
  EXPECT_EQ(sound.frame, nullptr);
  // Fetching from a null frame object gives null.
  EXPECT_EQ(AVIStreamGetFrame(nullptr, 0), nullptr);
}

// Movies made by ffmpeg from its test pattern and a tone, once for the suite.
class FfmpegAviTest : public ::testing::Test {
 protected:
  // These must match the lavfi size and timing below: 64x48 at 10 frames a second for 2 seconds
  // gives 20 frames.
  static constexpr int kWidth = 64, kHeight = 48, kFrames = 20;

  // Builds four movies, once for the whole suite, with the same test pattern and tone but
  // different video codecs. Each is also decoded by ffmpeg into a top-down bgr24 .bgr file and a
  // raw s16le .pcm file for comparison.
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    // s_ready stays false when ffmpeg is missing, and SetUp then skips every test.
    s_ready = HaveFfmpeg();
    if (!s_ready) return;
    const std::string in =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 ";
    const struct {
      const char* name;
      const char* video;
    } movies[] = {
        {"raw", "-c:v rawvideo -pix_fmt bgr24"},
        {"mjpeg", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p"},
        {"mpeg4", "-c:v mpeg4 -g 6 -bf 0 -q:v 3"},
        {"png8", "-vf format=pal8 -c:v png"},
    };
    for (const auto& m : movies) {
      const std::string avi = s_dir->File(std::string(m.name) + ".avi");
      // The && chain stops at the first failing command, so one failure leaves s_ready false and
      // skips the whole suite.
      s_ready =
          s_ready && RunQuietly(in + m.video + " -c:a pcm_s16le " + avi) &&
          RunQuietly("ffmpeg -v error -y -i " + avi +
                     " -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24 " + avi + ".bgr") &&
          RunQuietly("ffmpeg -v error -y -i " + avi + " -f s16le -c:a pcm_s16le " + avi + ".pcm");
    }
  }
  static void TearDownTestSuite() { s_dir.reset(); }

  // The skip runs per test because a suite-level setup cannot skip.
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "ffmpeg is not available";
  }

  static std::string Movie(const char* name) { return s_dir->File(std::string(name) + ".avi"); }
  // ffmpeg's own picture of frame n, rows from the top.
  static std::vector<BYTE> Reference(const char* name, int n) {
    // All frames are concatenated in one file, each 64*48*3 = 9216 bytes, so frame n starts at
    // n*9216.
    const std::vector<BYTE> all = ReadWholeFile(Movie(name) + ".bgr");
    const std::size_t size = kWidth * kHeight * 3;
    // A frame past the end of the file yields an empty vector.
    if (all.size() < (n + 1) * size) return {};
    return {all.begin() + n * size, all.begin() + (n + 1) * size};
  }
  // Mean and largest channel difference (the reference is converted with the
  // same scaler settings, so chroma edges compare) between a packed 24-bit frame and a reference.
  static std::pair<double, int> Difference(const void* packed, LONG formatSize, const std::vector<BYTE>& ref) {
    double sum = 0;
    int most = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Rgb p = PixelAt(packed, formatSize, x, y);
        const BYTE* r = &ref[(y * kWidth + x) * 3];
        for (int d : {std::abs(p.b - r[0]), std::abs(p.g - r[1]), std::abs(p.r - r[2])}) {
          sum += d;
          most = std::max(most, d);
        }
      }
    return {sum / (kWidth * kHeight * 3), most};
  }

  // The player's colour conversion of YUV pictures is not the scaler's exact
  // one (which costs four times as much): the two may differ as two good
  // converters do, by rounding and by how chroma is interpolated, but never by
  // a misplaced or mis-scaled colour. On these small, busy test pictures,
  // where colour edges lie a few pixels apart, that is at most 2 levels per
  // channel on average and 24 at any one pixel.
  static void ExpectCloseToExact(double mean, int most, int n) {
    // Both limits are checked separately, so a single badly wrong pixel fails even when the
    // average is small.
    EXPECT_LE(mean, 2.0) << "frame " << n;
    EXPECT_LE(most, 24) << "frame " << n;
  }

  // Each test gets its own session. The movie directory and the ready flag are shared by the whole
  // suite.
  AviSession session;
  static inline std::unique_ptr<TempDir> s_dir;
  static inline bool s_ready = false;
};

// Raw bgr24 video must decode byte for byte like ffmpeg's, and the PCM sound must read back
// exactly as ffmpeg decodes it.
TEST_F(FfmpegAviTest, RawMovieFramesAndSoundMatchFfmpeg) {
  OpenedAvi avi(Movie("raw"));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM video = avi.Stream(streamtypeVIDEO);
  PAVISTREAM sound = avi.Stream(streamtypeAUDIO);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(AVIStreamLength(video), kFrames);
  // 20 samples at 10 a second end at 2000 ms.
  EXPECT_EQ(AVIStreamSampleToTime(video, kFrames), 2000);
  AVIFILEINFOA info{};
  ASSERT_EQ(AVIFileInfoA(avi.file, &info, sizeof info), AVIERR_OK);
  // Every frame of raw video is a key frame, so the file reports that capability.
  EXPECT_NE(info.dwCaps & AVIFILECAPS_ALLKEYFRAMES, 0u);
  EXPECT_EQ(info.dwWidth, static_cast<DWORD>(kWidth));

  FrameObject fo(video);
  ASSERT_NE(fo.frame, nullptr);
  // Frames are fetched out of order, including a jump back to 3, to show that seeking does not
  // disturb exact decoding.
  for (int n : {0, 7, 19, 3}) {
    const void* packed = AVIStreamGetFrame(fo.frame, n);
    ASSERT_NE(packed, nullptr) << n;
    EXPECT_EQ(HeaderOf(packed).biBitCount, 24);
    const auto [mean, most] = Difference(packed, FormatSizeOf(video), Reference("raw", n));
    // Only the maximum is checked, since exact output means a largest difference of 0.
    EXPECT_EQ(most, 0) << "frame " << n;
  }

  // The whole sound, read in convenient pieces, is what ffmpeg decodes.
  const std::vector<BYTE> pcm = ReadWholeFile(Movie("raw") + ".pcm");
  std::vector<BYTE> got;
  LONG pos = AVIStreamStart(sound);
  const LONG end = pos + AVIStreamLength(sound);
  // Each pass first asks, with a null buffer, for the bytes a convenient read at pos would need.
  // It then reads exactly that much and advances by the samples actually returned.
  while (pos < end) {
    LONG need = 0;
    ASSERT_EQ(AVIStreamRead(sound, pos, AVISTREAMREAD_CONVENIENT, nullptr, 0, &need, nullptr), AVIERR_OK);
    std::vector<BYTE> buf(need);
    LONG bytes = 0, samples = 0;
    ASSERT_EQ(AVIStreamRead(sound, pos, AVISTREAMREAD_CONVENIENT, buf.data(), need, &bytes, &samples), AVIERR_OK);
    // Requiring progress keeps the loop from spinning forever if a read returns zero samples.
    ASSERT_GT(samples, 0);
    got.insert(got.end(), buf.begin(), buf.begin() + bytes);
    pos += samples;
  }
  EXPECT_EQ(got.size(), pcm.size());
  EXPECT_TRUE(got == pcm);
}

// MJPEG decodes through a YUV conversion, so frames are only required to be close to ffmpeg's,
// within ExpectCloseToExact's limits.
TEST_F(FfmpegAviTest, MjpegFramesAreCloseToFfmpegsPictures) {
  OpenedAvi avi(Movie("mjpeg"));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM video = avi.Stream(streamtypeVIDEO);
  FrameObject fo(video);
  ASSERT_NE(fo.frame, nullptr);
  for (int n : {0, 1, 12, 5}) {
    const void* packed = AVIStreamGetFrame(fo.frame, n);
    ASSERT_NE(packed, nullptr) << n;
    EXPECT_EQ(HeaderOf(packed).biCompression, BI_RGB);
    EXPECT_EQ(HeaderOf(packed).biHeight, kHeight);
    const auto [mean, most] = Difference(packed, FormatSizeOf(video), Reference("mjpeg", n));
    ExpectCloseToExact(mean, most, n);
  }
}

// The MPEG-4 movie uses a key frame every 6 frames and no B-frames, so a jump to frame n must
// decode forward from key frame n - n%6. Frames reached by jumps must be byte-identical to the
// same frames decoded in order.
TEST_F(FfmpegAviTest, JumpsDecodeFromTheKeyFrameBefore) {
  OpenedAvi avi(Movie("mpeg4"));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM video = avi.Stream(streamtypeVIDEO);
  AVIFILEINFOA info{};
  ASSERT_EQ(AVIFileInfoA(avi.file, &info, sizeof info), AVIERR_OK);
  EXPECT_EQ(info.dwCaps & AVIFILECAPS_ALLKEYFRAMES, 0u);
  // With -g 6 the key frames are 0, 6, 12, 18, so 10 finds 6 and 13 finds 12.
  EXPECT_EQ(AVIStreamFindSample(video, 10, FIND_PREV | FIND_KEY), 6);
  EXPECT_EQ(AVIStreamFindSample(video, 13, FIND_PREV | FIND_KEY), 12);

  // Frames in playing order, then the same frames reached by jumps.
  const LONG fs = FormatSizeOf(video);
  std::size_t size = 0;
  std::vector<std::vector<BYTE>> inOrder;
  {
    FrameObject fo(video);
    ASSERT_NE(fo.frame, nullptr);
    for (int n = 0; n < kFrames; ++n) {
      const auto* p = static_cast<const BYTE*>(AVIStreamGetFrame(fo.frame, n));
      ASSERT_NE(p, nullptr) << n;
      // Header, table and padded rows; every frame is the same size, so the last value is the one
      // the jumps compare.
      size = fs + DibRowBytes(kWidth, HeaderOf(p).biBitCount) * kHeight;
      inOrder.emplace_back(p, p + size);
      const auto [mean, most] = Difference(p, fs, Reference("mpeg4", n));
      ExpectCloseToExact(mean, most, n);
    }
  }
  FrameObject fo(video);
  // 17, then back to 10 and 11, and far back to 3. 13 and 12 each sit right after key frame 12,
  // and 12 is that key frame.
  for (int n : {17, 10, 11, 3, 19, 13, 12}) {
    const auto* p = static_cast<const BYTE*>(AVIStreamGetFrame(fo.frame, n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_TRUE(std::equal(p, p + size, inOrder[n].begin())) << "frame " << n << " reached by a jump";
  }
}

// A caller that shows pictures in a 32-bit image of its own has the decoder's
// picture converted straight into it: the very pixels the bitmap would hold,
// for the 4:2:0 movies; the others come as bitmaps as before. Asked for the
// bitmap of that sample afterwards, the frame object still gives it whole.
TEST_F(FfmpegAviTest, DeferredFramesConvertIntoTheCallersImageAsTheBitmapWould) {
  // Two frame objects on one stream: plain always gives the whole bitmap, while deferred may hand
  // back only the header and leave the pixels to be converted into the caller's image.
  const struct {
    const char* name;
    bool straight;  // converted straight into the caller's image
  } movies[] = {{"mjpeg", true}, {"mpeg4", true}, {"raw", false}, {"png8", false}};
  for (const auto& m : movies) {
    SCOPED_TRACE(m.name);
    OpenedAvi avi(Movie(m.name));
    ASSERT_EQ(avi.result, AVIERR_OK);
    PAVISTREAM video = avi.Stream(streamtypeVIDEO);
    const LONG fs = FormatSizeOf(video);
    FrameObject plain(video), deferred(video);
    ASSERT_NE(plain.frame, nullptr);
    ASSERT_NE(deferred.frame, nullptr);
    // In order, jumps back and forth, and the sample on show again.
    int previous = -1;
    // 9 appears twice, so the second request is for the sample already on show. The other values
    // move forward, then jump back and forth.
    for (int n : {0, 1, 2, 9, 9, 4, 19, 13}) {
      const bool again = n == previous;
      previous = n;
      SCOPED_TRACE(n);
      const auto* want = static_cast<const BYTE*>(AVIStreamGetFrame(plain.frame, n));
      ASSERT_NE(want, nullptr);
      const BITMAPINFOHEADER wh = HeaderOf(want);
      const std::size_t bitmapBytes = fs + DibRowBytes(wh.biWidth, wh.biBitCount) * kHeight;
      bool pending = true;
      // Pending reports whether the block's pixels are still unwritten, awaiting
      // AVIStreamConvertFrameInto. The header is filled in either way.
      const auto* got = static_cast<const BYTE*>(AVIStreamGetFrameDeferred(deferred.frame, n, &pending));
      ASSERT_NE(got, nullptr);
      // The sample whose whole bitmap was just asked for may come as that bitmap.
      if (!again) EXPECT_EQ(pending, m.straight);
      EXPECT_EQ(std::memcmp(&wh, got, sizeof wh), 0) << "the header";
      // A frame that is not pending is already the whole bitmap, and there is nothing left to
      // convert into an image.
      if (!pending) {
        EXPECT_FALSE(
            AVIStreamConvertFrameInto(deferred.frame, std::vector<BYTE>(kWidth * kHeight * 4).data(), 4 * kWidth));
        EXPECT_TRUE(std::equal(want, want + bitmapBytes, got));
        continue;
      }
      // Straight conversion writes 4 bytes a pixel, so a pending frame must describe a 32-bit
      // bitmap for the row comparison below.
      ASSERT_EQ(wh.biBitCount, 32);
      // Rows of the caller's image are longer than the picture's.
      const std::ptrdiff_t stride = 4 * kWidth + 12;
      // 0xEE marks bytes the conversion must not touch: here, the 12 spare bytes at the end of
      // each row.
      std::vector<BYTE> image(stride * kHeight, 0xEE);
      ASSERT_TRUE(AVIStreamConvertFrameInto(deferred.frame, image.data(), stride));
      for (int y = 0; y < kHeight; ++y) {
        // The caller's image is top-down while the bitmap is bottom-up, so image row y matches
        // bitmap row kHeight-1-y.
        const BYTE* bitmapRow = want + fs + static_cast<std::size_t>(kHeight - 1 - y) * 4 * kWidth;
        ASSERT_EQ(std::memcmp(image.data() + y * stride, bitmapRow, 4 * kWidth), 0) << "row " << y;
        EXPECT_EQ(image[y * stride + 4 * kWidth], 0xEE) << "row " << y << " written past the picture";
      }
      // The bitmap itself, after all.
      const auto* whole = static_cast<const BYTE*>(AVIStreamGetFrame(deferred.frame, n));
      // Asking for the whole bitmap afterwards fills the same block, and then nothing is pending.
      ASSERT_EQ(whole, got);
      EXPECT_TRUE(std::equal(want, want + bitmapBytes, whole));
      EXPECT_FALSE(AVIStreamConvertFrameInto(deferred.frame, image.data(), stride)) << "nothing pending any more";
    }
  }
}

// PNG frames made from pal8 must come back as 8-bit bitmaps carrying the stream's 256-entry table,
// not be widened.
TEST_F(FfmpegAviTest, PalettisedCodecFramesStayEightBit) {
  OpenedAvi avi(Movie("png8"));
  ASSERT_EQ(avi.result, AVIERR_OK);
  PAVISTREAM video = avi.Stream(streamtypeVIDEO);
  const LONG fs = FormatSizeOf(video);
  // A 40-byte header followed by 256 four-byte colour-table entries.
  EXPECT_EQ(fs, 40 + 1024);
  FrameObject fo(video);
  ASSERT_NE(fo.frame, nullptr);
  for (int n : {0, 9, 4}) {
    const void* packed = AVIStreamGetFrame(fo.frame, n);
    ASSERT_NE(packed, nullptr) << n;
    EXPECT_EQ(HeaderOf(packed).biBitCount, 8);
    EXPECT_EQ(HeaderOf(packed).biClrUsed, 256u);
    // Palette lookup is exact, so the largest difference from ffmpeg's picture must be 0.
    EXPECT_EQ(Difference(packed, fs, Reference("png8", n)).second, 0) << "frame " << n;
  }
}

// What a reader sees of a whole movie: frames and sound folded into one number each.
std::pair<std::uint64_t, std::uint64_t> Digest(const std::string& path) {
  // Both hashes start from the same seed, and each byte is folded in with an xor and a multiply. A
  // failed open returns {0,0}, which the caller treats as invalid.
  std::uint64_t frames = 1469598103934665603ull, sound = frames;
  auto fold = [](std::uint64_t& h, const BYTE* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  OpenedAvi avi(path);
  if (avi.result != AVIERR_OK) return {0, 0};
  PAVISTREAM video = avi.Stream(streamtypeVIDEO);
  PAVISTREAM audio = avi.Stream(streamtypeAUDIO);
  const LONG fs = FormatSizeOf(video);
  PGETFRAME frame = AVIStreamGetFrameOpen(video, nullptr);
  // Three rounds over every frame in the order (n*7 + round) mod length. For the 20-frame movies,
  // 7 and 20 share no factor, so each round visits each frame once, mostly with jumps.
  for (int round = 0; round < 3; ++round)
    for (LONG n = 0; n < AVIStreamLength(video); ++n) {
      const auto* p = static_cast<const BYTE*>(AVIStreamGetFrame(frame, (n * 7 + round) % AVIStreamLength(video)));
      // Hashes the header, table and pixels: the format size plus biSizeImage.
      if (p) fold(frames, p, fs + HeaderOf(p).biSizeImage);
    }
  AVIStreamGetFrameClose(frame);
  std::vector<BYTE> buf(4096);
  // Sound is read 1000 samples at a time into a 4096-byte buffer. An error or a read of zero
  // samples ends the loop rather than spinning.
  for (LONG pos = 0; pos < AVIStreamLength(audio);) {
    LONG bytes = 0, samples = 0;
    if (AVIStreamRead(audio, pos, 1000, buf.data(), 4096, &bytes, &samples) != AVIERR_OK || samples == 0) break;
    fold(sound, buf.data(), bytes);
    pos += samples;
  }
  return {frames, sound};
}

// The digest computed alone is the expected value. Two threads then open the same file separately
// at the same moment and must each see exactly what a lone reader sees.
TEST_F(FfmpegAviTest, TwoOpensOfOneFileWorkFromTwoThreadsAtOnce) {
  for (const char* name : {"mpeg4", "raw"}) {
    const auto expected = Digest(Movie(name));
    ASSERT_NE(expected.first, 0u);
    std::pair<std::uint64_t, std::uint64_t> got[2];
    std::thread a([&] { got[0] = Digest(Movie(name)); });
    std::thread b([&] { got[1] = Digest(Movie(name)); });
    a.join();
    b.join();
    EXPECT_EQ(got[0], expected) << name;
    EXPECT_EQ(got[1], expected) << name;
  }
}

}  // namespace
