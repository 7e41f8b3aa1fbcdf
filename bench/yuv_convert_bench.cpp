// The colour conversion behind every YUV-coded frame (MJPEG, MPEG-4, H.264):
// decoded 1280 x 720 pictures of ffmpeg's testsrc2 turned into the bottom-up
// bitmap the file service hands over, by each candidate converter, alone and
// followed by the conversion into the display's 32-bit image that the movie
// window does for every new frame. Each candidate also reports how far its
// pictures lie from libswscale's exact conversion (accurate rounding, full
// chroma interpolation): mean_diff (levels per channel) and max_diff.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "engine/FrameImage.h"
#include "platform/avi/BitmapRecords.h"

namespace {

// The converters write kWidth x kHeight output and the libyuv calls also take these as the source
// size, so the decoded frames must come out at this size. The ffmpeg command below asks for
// exactly this size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The number of frames ffmpeg is asked to encode. Run cycles through however many are decoded.
constexpr int kFrames = 8;

// Decoded pictures of one coded movie, kept for the whole run.
struct Pictures {
  std::vector<AVFrame*> frames;
  // Encodes a short test movie with the ffmpeg command line, decodes every frame into memory and
  // deletes the file. If any step fails, frames stays empty and Run skips the benchmark.
  explicit Pictures(const std::string& codecArgs) {
    av_log_set_level(AV_LOG_QUIET);
    const std::string path = "/tmp/quorvix-bench-yuv-" + std::to_string(::getpid()) + ".avi";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v " +
                                std::to_string(kFrames) + " " + codecArgs + " " + path;
    if (std::system(command.c_str()) != 0) return;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0) {
      // Only stream 0 is read, the only stream the command writes.
      const AVStream* st = format->streams[0];
      const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
      AVCodecContext* c = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(c, st->codecpar);
      avcodec_open2(c, codec, nullptr);
      AVPacket* packet = av_packet_alloc();
      // A fresh AVFrame is allocated for each received picture, so each stored frame owns its own
      // data. The loop stops as soon as avcodec_receive_frame returns nonzero, and the frame
      // allocated last, which received nothing, is not stored.
      auto receive = [&] {
        for (AVFrame* f = av_frame_alloc(); avcodec_receive_frame(c, f) == 0; f = av_frame_alloc()) frames.push_back(f);
      };
      while (av_read_frame(format, packet) == 0) {
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        receive();
      }
      // A null packet puts the decoder into draining, so the receive that follows collects the
      // pictures it still holds.
      avcodec_send_packet(c, nullptr);
      receive();
      av_packet_free(&packet);
      avcodec_free_context(&c);
    }
    avformat_close_input(&format);
    std::remove(path.c_str());
  }
};

// Each movie is made and decoded once, on first use, and shared by every benchmark after that. The
// MJPEG movie is forced to yuvj420p, so the full-range converters are chosen for it.
const Pictures& Mjpeg() {
  static const Pictures p("-c:v mjpeg -q:v 4 -pix_fmt yuvj420p");
  return p;
}
const Pictures& Mpeg4() {
  static const Pictures p("-c:v mpeg4 -q:v 3");
  return p;
}

// A bottom-up bitmap of kWidth x kHeight at 24 or 32 bits, with DibRowBytes giving the padded row
// length.
struct Bitmap {
  int bits;
  std::vector<std::uint8_t> data;
  explicit Bitmap(int b) : bits(b), data(static_cast<std::size_t>(DibRowBytes(kWidth, b)) * kHeight) {}
  int Row() const { return static_cast<int>(DibRowBytes(kWidth, bits)); }
  // The last row in memory is the top row of a bottom-up picture. At 24 bits a 1280-pixel row
  // takes 3840 bytes, so row 719 starts at byte 2,760,960.
  std::uint8_t* LastRow() { return data.data() + static_cast<std::size_t>(Row()) * (kHeight - 1); }
  // A positive height with BI_RGB marks the bitmap as bottom-up and uncompressed. Run passes this
  // header to ConvertDibRect.
  BITMAPINFOHEADER Header() const {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    return h;
  }
};

using Converter = void (*)(const AVFrame*, Bitmap&);

void Sws(const AVFrame* f, Bitmap& out, int flags) {
  // One context per source format too: a cached context made for a JPEG
  // format takes the plain one with the same planes as its own.
  static std::map<std::tuple<int, int, int>, SwsContext*> contexts;
  // The reference writes the result of sws_getCachedContext back into the map. The first call for
  // a key passes null and gets a new context; later calls with the same parameters reuse it. At 32
  // bits the output is BGRA and otherwise BGR24.
  SwsContext*& sws = contexts[{f->format, flags, out.bits}];
  sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), kWidth, kHeight,
                             out.bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
  // Starting at the last row with a negative stride makes swscale write the top of the picture
  // there and move up through memory, which produces bottom-up rows.
  uint8_t* dst[4] = {out.LastRow()};
  const int stride[4] = {-out.Row()};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
}

// kExact is the reference that Compare measures against. SwsExact24 and SwsExact32 share a body;
// the bitmap depth that CANDIDATE gives them decides between BGR24 and BGRA.
constexpr int kExact = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
void SwsExact24(const AVFrame* f, Bitmap& out) { Sws(f, out, kExact); }
void SwsExact32(const AVFrame* f, Bitmap& out) { Sws(f, out, kExact); }
void SwsBilinear24(const AVFrame* f, Bitmap& out) { Sws(f, out, SWS_BILINEAR); }
void SwsBilinear32(const AVFrame* f, Bitmap& out) { Sws(f, out, SWS_BILINEAR); }
void SwsFastBilinear32(const AVFrame* f, Bitmap& out) { Sws(f, out, SWS_FAST_BILINEAR); }

// libyuv: negative height turns the picture over into bottom-up rows.
void Yuv(const AVFrame* f, Bitmap& out) {
  // Full range is chosen when the format is yuvj420p or the frame is tagged with JPEG range. It
  // selects libyuv's J420 functions (full range) over the I420 ones (BT.601 limited range).
  const bool full = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  if (out.bits == 32) {
    (full ? libyuv::J420ToARGB : libyuv::I420ToARGB)(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                                     f->linesize[2], out.data.data(), out.Row(), kWidth, -kHeight);
  } else {
    (full ? libyuv::J420ToRGB24 : libyuv::I420ToRGB24)(f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                                                       f->data[2], f->linesize[2], out.data.data(), out.Row(), kWidth,
                                                       -kHeight);
  }
}
// libyuv with the chroma planes interpolated (bilinear) instead of repeated.
void YuvFiltered(const AVFrame* f, Bitmap& out) {
  const bool full = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  // libyuv's ARGB is stored B, G, R, A in memory and its RGB24 is stored B, G, R, matching the
  // byte order of a 32- or 24-bit DIB.
  const libyuv::YuvConstants* m = full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
  (out.bits == 32 ? libyuv::I420ToARGBMatrixFilter : libyuv::I420ToRGB24MatrixFilter)(
      f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], out.data.data(), out.Row(), m,
      kWidth, -kHeight, libyuv::kFilterBilinear);
}
// The two wrappers are the same function; the bits given to CANDIDATE decide the output depth.
void LibyuvFiltered24(const AVFrame* f, Bitmap& out) { YuvFiltered(f, out); }
void LibyuvFiltered32(const AVFrame* f, Bitmap& out) { YuvFiltered(f, out); }
void SwsFullChroma32(const AVFrame* f, Bitmap& out) { Sws(f, out, SWS_BILINEAR | SWS_FULL_CHR_H_INT); }
void SwsAccurate32(const AVFrame* f, Bitmap& out) { Sws(f, out, SWS_BILINEAR | SWS_ACCURATE_RND); }
// libswscale brings the chroma planes to full size (its interpolation, as
// the exact conversion does it), libyuv converts the full-size planes.
void Sws444ThenYuv(const AVFrame* f, Bitmap& out, int flags) {
  // This cache is separate from the one in Sws and is keyed only by source format and flags. The
  // static planes buffer, 3 x 1280 x 720 = 2,764,800 bytes, is reused by every call.
  static std::map<std::tuple<int, int>, SwsContext*> contexts;
  static std::vector<std::uint8_t> planes(3 * static_cast<std::size_t>(kWidth) * kHeight);
  const bool full = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  SwsContext*& sws = contexts[{f->format, flags}];
  // The context is built option by option rather than with sws_getContext, so that src_v_chr_pos
  // can be set. It is created once for each key.
  if (!sws) {
    // The chroma rows placed as the exact conversion places them (what the
    // file service does; it also takes the bottom row from the exact one).
    sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", f->width, 0);
    av_opt_set_int(sws, "srch", f->height, 0);
    av_opt_set_int(sws, "src_format", f->format, 0);
    av_opt_set_int(sws, "dstw", kWidth, 0);
    av_opt_set_int(sws, "dsth", kHeight, 0);
    // The 4:4:4 destination keeps the source's range, so the J444 or I444 call below uses matching
    // coefficients.
    av_opt_set_int(sws, "dst_format", full ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUV444P, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "src_v_chr_pos", 256, 0);
    sws_init_context(sws, nullptr, nullptr);
  }
  std::uint8_t* p = planes.data();
  const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
  // The three full-size planes lie back to back, each 921,600 bytes with a stride of kWidth.
  uint8_t* dst[4] = {p, p + n, p + 2 * n};
  const int stride[4] = {kWidth, kWidth, kWidth};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
  (full ? libyuv::J444ToARGB : libyuv::I444ToARGB)(p, kWidth, p + n, kWidth, p + 2 * n, kWidth, out.data.data(),
                                                   out.Row(), kWidth, -kHeight);
}
void Sws444Fast32(const AVFrame* f, Bitmap& out) { Sws444ThenYuv(f, out, SWS_BILINEAR); }
void Sws444Accurate32(const AVFrame* f, Bitmap& out) { Sws444ThenYuv(f, out, SWS_BILINEAR | SWS_ACCURATE_RND); }
void Libyuv24(const AVFrame* f, Bitmap& out) { Yuv(f, out); }
void Libyuv32(const AVFrame* f, Bitmap& out) { Yuv(f, out); }

// Mean and largest channel difference from the exact conversion, over every picture.
void Compare(benchmark::State& state, const Pictures& p, Converter convert, int bits) {
  double sum = 0;
  int most = 0;
  for (const AVFrame* f : p.frames) {
    // The reference is always the 24-bit exact conversion. For a 32-bit result, step is 4 and the
    // fourth byte of each pixel is never compared.
    Bitmap exact(24), got(bits);
    SwsExact24(f, exact);
    convert(f, got);
    const int step = bits / 8;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* a = exact.data.data() + static_cast<std::size_t>(exact.Row()) * y;
      const std::uint8_t* b = got.data.data() + static_cast<std::size_t>(got.Row()) * y;
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          // Each of the three channels is compared as an absolute difference in levels from 0 to
          // 255. Exact 120 against 117 counts as 3.
          const int d = std::abs(a[3 * x + c] - b[step * x + c]);
          sum += d;
          most = std::max(most, d);
        }
    }
  }
  // With eight pictures, the divisor is 3 x 1280 x 720 x 8 = 22,118,400 channel values.
  state.counters["mean_diff"] = sum / (3.0 * kWidth * kHeight * static_cast<double>(p.frames.size()));
  state.counters["max_diff"] = most;
}

// Converts one picture per iteration and, when display is set, also runs the movie window's
// conversion into a 32-bit image. Compare runs after the timed loop, so checking accuracy adds no
// time.
void Run(benchmark::State& state, const Pictures& p, Converter convert, int bits, bool display) {
  if (p.frames.empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  Bitmap out(bits);
  const BITMAPINFOHEADER h = out.Header();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps around, so with eight pictures the ninth iteration converts the first
    // picture again.
    convert(p.frames[i++ % p.frames.size()], out);
    // The null table with zero entries fits these bitmaps: at 24 and 32 bits they have no colour
    // table.
    if (display) ConvertDibRect(&h, nullptr, 0, out.data.data(), image.rect(), image);
    benchmark::DoNotOptimize(out.data.data());
    benchmark::DoNotOptimize(image.bits());
    benchmark::ClobberMemory();
  }
  Compare(state, p, convert, bits);
}

// Defines three benchmarks for each converter: MJPEG conversion alone, MJPEG with the display
// conversion, and MPEG-4 with the display conversion.
#define CANDIDATE(name, bits)                                                               \
  void BM_Mjpeg_##name(benchmark::State& s) { Run(s, Mjpeg(), name, bits, false); }         \
  void BM_MjpegToDisplay_##name(benchmark::State& s) { Run(s, Mjpeg(), name, bits, true); } \
  void BM_Mpeg4ToDisplay_##name(benchmark::State& s) { Run(s, Mpeg4(), name, bits, true); } \
  BENCHMARK(BM_Mjpeg_##name)->Unit(benchmark::kMicrosecond);                                \
  BENCHMARK(BM_MjpegToDisplay_##name)->Unit(benchmark::kMicrosecond);                       \
  BENCHMARK(BM_Mpeg4ToDisplay_##name)->Unit(benchmark::kMicrosecond);

// Thirteen candidates give 39 benchmarks. SwsExact24 is compared against itself with the same
// cached context, so it serves as the zero-difference baseline.
CANDIDATE(SwsExact24, 24)
CANDIDATE(SwsExact32, 32)
CANDIDATE(SwsBilinear24, 24)
CANDIDATE(SwsBilinear32, 32)
CANDIDATE(SwsFastBilinear32, 32)
CANDIDATE(Libyuv24, 24)
CANDIDATE(Libyuv32, 32)
CANDIDATE(LibyuvFiltered24, 24)
CANDIDATE(LibyuvFiltered32, 32)
CANDIDATE(SwsFullChroma32, 32)
CANDIDATE(SwsAccurate32, 32)
CANDIDATE(Sws444Fast32, 32)
CANDIDATE(Sws444Accurate32, 32)

}  // namespace

// BENCHMARK_MAIN supplies main; no Qt application object is created here, since only QImage is
// used.
BENCHMARK_MAIN();
