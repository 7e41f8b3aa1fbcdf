// Movies other programs store, as the movie window shows them: 1-, 2-, 4-
// and 8-bit frames with their colour tables and BI_BITFIELDS frames, made from
// pictures ffmpeg draws and compared with ffmpeg's own conversion; an 8-bit
// screen-codec stream whose format stores fewer colours than it uses; a movie
// whose header promises more frames than it holds.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameImage.h"
#include "engine/WYXMovieWnd.h"
#include "media/WYXAviFile.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MovieTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"

using namespace moviefixtures;

namespace {

constexpr int kW = 37, kH = 20;  // odd width: rows carry padding

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<BYTE> ReadAll(const std::string& path) {
  std::vector<BYTE> data;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    BYTE buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
  }
  return data;
}

class PictureWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SelectNullWaveOut();
    parent = std::make_unique<QWidget>();
    parent->resize(kW, kH);
    wnd = new WYXMovieWnd(parent.get());
    wnd->CreateMovieWindow(parent.get());
  }
  // The window's picture of the movie's first frame, drawn 1:1.
  QImage Shown(const std::string& path) {
    if (!wnd->Open(path.c_str())) return {};
    wnd->resize(kW, kH);
    return wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  MessageBoxRecorder boxes;
  std::unique_ptr<QWidget> parent;
  WYXMovieWnd* wnd = nullptr;
};

class FfmpegPictureTest : public PictureWindowTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempMovie>("pictures", "");
    s_ready = RunQuietly("ffmpeg -version") && RunQuietly("mkdir -p " + s_dir->str());
  }
  static void TearDownTestSuite() {
    if (s_dir) RunQuietly("rm -rf " + s_dir->str());
    s_dir.reset();
  }
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "ffmpeg is not available";
    PictureWindowTest::SetUp();
  }
  static std::string File(const std::string& name) { return s_dir->str() + "/" + name; }
  // ffmpeg's test picture in one raw pixel format.
  static std::vector<BYTE> Raw(const std::string& pixFmt) {
    const std::string out = File(pixFmt + ".raw");
    if (!RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                    ":rate=1 -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " " + out))
      return {};
    return ReadAll(out);
  }
  // ffmpeg's own RGB picture of that raw picture, rows from the top.
  static std::vector<BYTE> Reference(const std::string& pixFmt) {
    const std::string out = File(pixFmt + ".rgb");
    if (!RunQuietly("ffmpeg -v error -y -f rawvideo -pix_fmt " + pixFmt + " -s " + std::to_string(kW) + "x" +
                    std::to_string(kH) + " -i " + File(pixFmt + ".raw") + " -f rawvideo -pix_fmt rgb24 " + out))
      return {};
    return ReadAll(out);
  }

  static inline std::unique_ptr<TempMovie> s_dir;
  static inline bool s_ready = false;
};

// One uncompressed frame, rows given from the top, stored bottom-up.
std::string WriteDibMovie(const std::string& path, int bitCount, DWORD compression, const std::vector<DWORD>& extra,
                          const std::function<void(int y, BYTE* row)>& fillRow) {
  AviWriter w;
  AviStreamSpec spec = AviStreamSpec::Video(compression, kW, kH, static_cast<WORD>(bitCount), 10);
  spec.format.resize(sizeof(BITMAPINFOHEADER) + 4 * extra.size());
  std::memcpy(spec.format.data() + sizeof(BITMAPINFOHEADER), extra.data(), 4 * extra.size());
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(spec.format.data());
  h->biClrUsed = bitCount <= 8 ? static_cast<DWORD>(extra.size()) : 0;
  spec.chunkKind = kChunkKindUncompressed;
  const int v = w.AddStream(spec);
  const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(kW, bitCount));
  std::vector<BYTE> frame(pitch * kH, 0);
  for (int y = 0; y < kH; ++y) fillRow(y, frame.data() + pitch * (kH - 1 - y));
  w.AddFrame(v, frame, true);
  w.AddFrame(v, frame, true);
  return w.Write(path) ? path : std::string();
}

DWORD Colour(BYTE r, BYTE g, BYTE b) { return static_cast<DWORD>(b) | (g << 8) | (r << 16); }

// Largest channel difference between a grabbed picture and rows of RGB bytes.
int Difference(const QImage& shown, const std::vector<BYTE>& rgb) {
  if (shown.size() != QSize(kW, kH) || rgb.size() < static_cast<std::size_t>(kW * kH * 3)) return 256;
  int most = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const QRgb p = shown.pixel(x, y);
      const BYTE* r = &rgb[(y * kW + x) * 3];
      most = std::max({most, std::abs(qRed(p) - r[0]), std::abs(qGreen(p) - r[1]), std::abs(qBlue(p) - r[2])});
    }
  return most;
}

TEST_F(FfmpegPictureTest, LowBitPaletteAndBitFieldFramesAreDrawnAsFfmpegConvertsThem) {
  struct Case {
    const char* name;
    const char* pixFmt;  // ffmpeg's picture, and its reference conversion
    int bitCount;
    DWORD compression;
    std::vector<DWORD> extra;  // colour table or masks
    std::function<void(const std::vector<BYTE>& raw, int y, BYTE* row)> pack;
    int tolerance;
  } cases[] = {
      {"1-bit",
       "monob",
       1,
       BI_RGB,
       {Colour(0, 0, 0), Colour(255, 255, 255)},
       [](const std::vector<BYTE>& raw, int y, BYTE* row) {
         std::memcpy(row, raw.data() + y * ((kW + 7) / 8), (kW + 7) / 8);
       },
       0},
      {"4-bit",
       "rgb4_byte",
       4,
       BI_RGB,
       {},
       [](const std::vector<BYTE>& raw, int y, BYTE* row) {
         for (int x = 0; x < kW; ++x) row[x / 2] |= static_cast<BYTE>((raw[y * kW + x] & 15) << (x % 2 ? 0 : 4));
       },
       0},
      {"16-bit bit fields 5-6-5",
       "rgb565le",
       16,
       BI_BITFIELDS,
       {0xF800, 0x07E0, 0x001F},
       [](const std::vector<BYTE>& raw, int y, BYTE* row) { std::memcpy(row, raw.data() + y * kW * 2, kW * 2); },
       // ffmpeg widens 5 and 6 bits by repeating their high bits, we by rounding: a step apart at most
       8},
      {"32-bit bit fields, red in the low byte",
       "rgb0",
       32,
       BI_BITFIELDS,
       {0x0000FF, 0x00FF00, 0xFF0000},
       [](const std::vector<BYTE>& raw, int y, BYTE* row) { std::memcpy(row, raw.data() + y * kW * 4, kW * 4); },
       0},
  };
  // rgb4_byte: one red bit, two green bits, one blue bit.
  for (DWORD i = 0; i < 16; ++i) cases[1].extra.push_back(Colour((i >> 3) * 255, ((i >> 1) & 3) * 85, (i & 1) * 255));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> raw = Raw(c.pixFmt);
    const std::vector<BYTE> reference = Reference(c.pixFmt);
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(reference.empty());
    const std::string path = WriteDibMovie(File(std::string(c.pixFmt) + ".avi"), c.bitCount, c.compression, c.extra,
                                           [&](int y, BYTE* row) { c.pack(raw, y, row); });
    ASSERT_FALSE(path.empty());
    const QImage shown = Shown(path);
    EXPECT_LE(Difference(shown, reference), c.tolerance);
  }
}

TEST_F(FfmpegPictureTest, TwoBitFramesTakeTheirColourTable) {
  const std::vector<BYTE> grey = Raw("gray");
  ASSERT_EQ(grey.size(), static_cast<std::size_t>(kW * kH));
  const std::vector<DWORD> table = {Colour(0, 0, 0), Colour(90, 0, 0), Colour(0, 170, 0), Colour(0, 0, 255)};
  const std::string path = WriteDibMovie(File("two.avi"), 2, BI_RGB, table, [&](int y, BYTE* row) {
    for (int x = 0; x < kW; ++x) row[x / 4] |= static_cast<BYTE>((grey[y * kW + x] >> 6) << (6 - 2 * (x % 4)));
  });
  std::vector<BYTE> want;
  for (BYTE g : grey) {
    const DWORD c = table[g >> 6];
    want.insert(want.end(), {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)});
  }
  EXPECT_EQ(Difference(Shown(path), want), 0);
}

TEST_F(FfmpegPictureTest, EightBitMoviesFromFfmpegShowTheirPalette) {
  const std::string path = File("pal8.avi");
  ASSERT_TRUE(RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW) + "x" +
                         std::to_string(kH) + ":rate=5 -t 1 -c:v rawvideo -pix_fmt pal8 " + path));
  ASSERT_TRUE(RunQuietly("ffmpeg -v error -y -i " + path + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + path + ".rgb"));
  EXPECT_EQ(Difference(Shown(path), ReadAll(path + ".rgb")), 0);
}

// Pictures a codec decodes as 4:2:0 YUV go from the decoder straight into the
// window's image: the very pixels of the bitmap the file service gives for
// the frame, at the first frame, after jumps either way and stepping on.
// Pictures that cannot (4:2:2, fewer rows than the exact bottom strip) come
// through the bitmap, alike.
TEST_F(FfmpegPictureTest, CodecPicturesAreTheFileServicesBitmapsOfTheirFrames) {
  const struct {
    const char* name;
    const char* video;
    int width, height;
  } movies[] = {
      {"mjpeg", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", 40, 32},
      {"mpeg4", "-c:v mpeg4 -g 5 -bf 0 -q:v 3", 40, 32},
      {"h264", "-c:v libx264 -g 5 -pix_fmt yuv420p", 40, 32},
      {"mjpeg422", "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p", 40, 32},
      {"short", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", 40, 14},
  };
  for (const auto& m : movies) {
    SCOPED_TRACE(m.name);
    const std::string path = File(std::string(m.name) + ".avi");
    ASSERT_TRUE(RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(m.width) + "x" +
                           std::to_string(m.height) + ":rate=10 -t 2 " + m.video + " " + path));
    WYXAviFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    ASSERT_TRUE(file.OpenVideoStream(0));
    ASSERT_TRUE(wnd->Open(path.c_str()));
    for (int ms : {0, 1300, 1400, 1500, 200, 1900}) {
      SCOPED_TRACE(ms);
      int pos = ms;
      wnd->Seek(&pos, true, true, false);
      BITMAPINFOHEADER* h = nullptr;
      BYTE* bits = nullptr;
      LONG last = -1;
      file.GetVideoFrame(0, ms, &h, &bits, &last, false);
      ASSERT_NE(h, nullptr);
      const QImage want = ConvertDibToImage(h, nullptr, 0, bits);
      ASSERT_EQ(want.size(), QSize(m.width, m.height));
      EXPECT_EQ(wnd->ShownPicture(), want);
    }
  }
}

TEST_F(PictureWindowTest, AScreenStreamWithAShortColourTableDrawsTheRestBlack) {
  // Every index 0-255 in the picture; the format stores 2 colours and says
  // nothing of how many are used (0: all 256).
  const RGBQUAD stored[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
  std::vector<BYTE> pixels(static_cast<std::size_t>(DibRowBytes(kW, 8)) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels[y * DibRowBytes(kW, 8) + x] = static_cast<BYTE>((y * kW + x) % 256);
  AviWriter w;
  AviStreamSpec spec = AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kW, kH, 8, 10, 1, stored);
  reinterpret_cast<BITMAPINFOHEADER*>(spec.format.data())->biClrUsed = 0;
  const int v = w.AddStream(spec);
  ScreenEncoder enc(kW, kH, 8);
  w.AddFrame(v, enc.EncodeKey(pixels.data()), true);
  TempMovie movie("short-table");
  ASSERT_TRUE(w.Write(movie.str()));
  const QImage shown = Shown(movie.str());
  ASSERT_EQ(shown.size(), QSize(kW, kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int index = pixels[(kH - 1 - y) * DibRowBytes(kW, 8) + x];  // stored bottom-up
      const QRgb want = index == 0 ? qRgb(255, 0, 0) : index == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
      ASSERT_EQ(shown.pixel(x, y), want) << x << "," << y << " index " << index;
    }
}

TEST_F(PictureWindowTest, AMovieCutShortLastsAsLongAsItsFrames) {
  // The header promises 10 s; 12 frames at 10 per second were written before the cut.
  AviWriter w;
  AviStreamSpec spec = AviStreamSpec::Video(BI_RGB, kW, kH, 24, 10);
  spec.lengthOverride = 100;
  const int v = w.AddStream(spec);
  for (int i = 0; i < 12; ++i)
    w.AddFrame(v, std::vector<BYTE>(static_cast<std::size_t>(DibRowBytes(kW, 24)) * kH, static_cast<BYTE>(i * 20)));
  TempMovie movie("cut");
  ASSERT_TRUE(w.Write(movie.str()));
  ASSERT_TRUE(wnd->Open(movie.c_str()));
  EXPECT_EQ(wnd->GetLength(), 1200);
}

}  // namespace
