// Screen-codec decoding of 1920x1080 and 3840x2160 ("uhd":1) screen-like frames, next to zlib's
// uncompress alone and libdeflate's one-shot inflation alone on the same
// stored frames: the run pass should add little to the inflation (a key frame
// should decode in at most 1.25 x zlib's inflation). Throughput is bytes of
// output picture per second.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <map>
#include <vector>

#include "media/ScreenDecoder.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

// The size is not fixed: UseSize rewrites both values at the start of every benchmark, and
// FramesFor, each ScreenEncoder and every buffer size read them afterwards, so UseSize must run
// before any of those.
int kWidth = 1920;
int kHeight = 1080;

// The picture size a benchmark's second argument asks for.
void UseSize(const benchmark::State& state) {
  // The second argument is "uhd": 0 gives 1920 x 1080 and any other value 3840 x 2160. The height
  // always follows the width, which lets FramesFor key its cache on the width alone.
  const bool uhd = state.range(1) != 0;
  kWidth = uhd ? 3840 : 1920;
  kHeight = uhd ? 2160 : 1080;
}

// Encoded frames for one bit depth and size, built once and shared by every benchmark that asks
// for the same pair.
struct Frames {
  std::vector<std::uint8_t> key;      // stored key frame
  std::vector<std::uint8_t> delta;    // stored delta frame, about 2 % of the pixels changed
  // The run streams are what the stored frames hold before deflation. BM_KeyFrameRunsOnly decodes
  // keyRuns directly, and both streams feed the runs_KiB counter.
  std::vector<std::uint8_t> keyRuns;  // the key frame's run stream, inflated
  std::vector<std::uint8_t> deltaRuns;
  // The size of a decoded picture. Every benchmark reports throughput against this one figure, so
  // decoding, inflation alone and the run pass are measured in the same units.
  std::size_t imageBytes = 0;
};

// The frames are encoded on first use, before the timed loop starts, and every later call returns
// the cached entry. References into a std::map stay valid when other entries are added later.
const Frames& FramesFor(int bits) {
  static std::map<std::pair<int, int>, Frames> cache;
  auto it = cache.find({bits, kWidth});
  if (it != cache.end()) return it->second;
  const ScreenEncoder e(kWidth, kHeight, bits);
  // The second picture is the first with 2 % changed, so the delta frame encodes the step from the
  // first picture to the second.
  std::vector<std::uint8_t> first = MakeScreenPicture(kWidth, kHeight, bits, 11);
  std::vector<std::uint8_t> second = first;
  ChangeScreenPicture(second, kWidth, kHeight, bits, 0.02, 12);
  Frames f;
  f.key = e.EncodeKey(first.data());
  f.delta = e.EncodeDelta(second.data(), first.data());
  f.keyRuns = e.KeyRuns(first.data());
  f.deltaRuns = e.DeltaRuns(second.data(), first.data());
  f.imageBytes = e.ImageBytes();
  // The find above has already failed, so emplace always inserts here.
  return cache.emplace(std::make_pair(bits, kWidth), std::move(f)).first->second;
}

// The full decoder path: inflation followed by the run pass, into a picture buffer of the
// decoder's output size.
void Decompress(benchmark::State& state, bool key) {
  UseSize(state);
  const int bits = static_cast<int>(state.range(0));
  const Frames& f = FramesFor(bits);
  const std::vector<std::uint8_t>& stored = key ? f.key : f.delta;
  const ScreenEncoder e(kWidth, kHeight, bits);
  BITMAPINFOHEADER in = e.InputFormat(static_cast<DWORD>(stored.size()));
  BITMAPINFOHEADER out = e.OutputFormat();
  std::vector<std::uint8_t> picture(e.ImageBytes());
  // The order of calls is Create, Begin with both formats, Decompress once per iteration, then End
  // and Free. The break on failure still reaches End and Free.
  ScreenDecoder* d = ScreenDecoderCreate();
  ScreenDecoderBegin(d, &in, &out);
  for (auto _ : state) {
    if (ScreenDecoderDecompress(d, &in, stored.data(), &out, picture.data()) != ICERR_OK) {
      state.SkipWithError("decompress failed");
      break;
    }
    // DoNotOptimize and ClobberMemory keep the compiler from discarding the writes into picture as
    // unused.
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  ScreenDecoderEnd(d);
  ScreenDecoderFree(d);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.imageBytes));
  // These two counters give the sizes before and after inflation for the frame being decoded.
  state.counters["stored_KiB"] = static_cast<double>(stored.size()) / 1024;
  state.counters["runs_KiB"] = static_cast<double>((key ? f.keyRuns : f.deltaRuns).size()) / 1024;
}

// The same inflation the decoder does, into a buffer of the decoder's size.
void Inflate(benchmark::State& state, bool key) {
  UseSize(state);
  const int bits = static_cast<int>(state.range(0));
  const Frames& f = FramesFor(bits);
  const std::vector<std::uint8_t>& stored = key ? f.key : f.delta;
  // The buffer holds twice the picture's pixel bytes: at 32 bits and 1080p that is 2 x 1920 x 1080
  // x 4 = 16,588,800 bytes.
  std::vector<std::uint8_t> buffer(2 * static_cast<std::size_t>(kWidth) * kHeight * (bits / 8));
  for (auto _ : state) {
    // The size is reset on every iteration because uncompress overwrites it with the output
    // length. Without the reset, the next call would take that length as the buffer's capacity.
    uLongf size = buffer.size();
    // Any result but Z_OK ends the run, including Z_BUF_ERROR when the output will not fit in the
    // buffer.
    if (uncompress(buffer.data(), &size, stored.data(), static_cast<uLong>(stored.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.imageBytes));
}

// libdeflate's inflation alone (what the decoder now uses).
void InflateLibdeflate(benchmark::State& state, bool key) {
  UseSize(state);
  const int bits = static_cast<int>(state.range(0));
  const Frames& f = FramesFor(bits);
  const std::vector<std::uint8_t>& stored = key ? f.key : f.delta;
  std::vector<std::uint8_t> buffer(2 * static_cast<std::size_t>(kWidth) * kHeight * (bits / 8));
  // One decompressor is allocated before the loop, reused on every iteration and freed after it,
  // even after a break.
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    // Passing &size lets libdeflate return output shorter than the buffer. With a null pointer
    // there, the output would have to fill the buffer exactly.
    std::size_t size = 0;
    if (libdeflate_zlib_decompress(inflater, stored.data(), stored.size(), buffer.data(), buffer.size(), &size) !=
        LIBDEFLATE_SUCCESS) {
      state.SkipWithError("libdeflate_zlib_decompress failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  libdeflate_free_decompressor(inflater);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.imageBytes));
}

// The run pass alone, on the inflated stream.
void BM_KeyFrameRunsOnly(benchmark::State& state) {
  UseSize(state);
  const int bits = static_cast<int>(state.range(0));
  const Frames& f = FramesFor(bits);
  // The encoder is built here only for the output format and the image size.
  const ScreenEncoder e(kWidth, kHeight, bits);
  const BITMAPINFOHEADER out = e.OutputFormat();
  std::vector<std::uint8_t> picture(e.ImageBytes());
  for (auto _ : state) {
    // This is the run pass without inflation, on the key frame's stream; its time set beside
    // BM_KeyFrameDecompress shows what inflation costs.
    DecodeRuns(&out, picture.data(), f.keyRuns.data(), f.keyRuns.size());
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.imageBytes));
}

void BM_KeyFrameDecompress(benchmark::State& state) { Decompress(state, true); }
void BM_KeyFrameInflateOnly(benchmark::State& state) { Inflate(state, true); }
void BM_KeyFrameLibdeflateOnly(benchmark::State& state) { InflateLibdeflate(state, true); }
void BM_DeltaFrameDecompress(benchmark::State& state) { Decompress(state, false); }
void BM_DeltaFrameInflateOnly(benchmark::State& state) { Inflate(state, false); }
void BM_DeltaFrameLibdeflateOnly(benchmark::State& state) { InflateLibdeflate(state, false); }

}  // namespace

// Each benchmark runs at 16, 24 and 32 bits at 1080p, and then at 32 bits at 3840 x 2160: four
// cases.
BENCHMARK(BM_KeyFrameDecompress)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFrameInflateOnly)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFrameLibdeflateOnly)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
// The run pass is measured on key frames only.
BENCHMARK(BM_KeyFrameRunsOnly)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeltaFrameDecompress)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeltaFrameInflateOnly)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeltaFrameLibdeflateOnly)
    ->ArgNames({"bits", "uhd"})
    ->ArgsProduct({{16, 24, 32}, {0}})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
