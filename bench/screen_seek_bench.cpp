// Exact jumps in an hour-long 1920 x 1080 32-bit screen recording at 15 fps
// with a single key frame, each frame repainting about 5 % of the picture:
// the first jump after opening (decoded from the key frame, as without
// checkpoints), jumps once the background checkpoint pass has run (target:
// under 50 ms each), jumps without checkpoints, and the pass itself (target:
// under 30 s of one core for the hour). Times are from the fetch to the
// picture, in ms; max_ms is the slowest jump of the run, max_cpu_ms the
// most CPU time one took.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "media/WYXAviFile.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBits = 32, kRate = 15;
constexpr int kFrames = 3600 * kRate;

// Written once per run. A pool of delta frames, each repainting 5 % of the
// screen in small rectangles of text, is drawn from at random: any order of
// them is a valid recording, and the file is written in seconds.
struct HourMovie {
  std::string path = "/tmp/quorvix-bench-seek-" + std::to_string(::getpid()) + ".avi";
  HourMovie() {
    const ScreenEncoder enc(kWidth, kHeight, kBits);
    std::vector<std::uint8_t> picture = MakeScreenPicture(kWidth, kHeight, kBits, 3);
    AviWriter writer;
    const int v = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, kBits, kRate));
    writer.AddFrame(v, enc.EncodeKey(picture.data()), true);
    std::vector<std::vector<std::uint8_t>> pool;
    for (int i = 0; i < 64; ++i) {
      std::vector<std::uint8_t> next = picture;
      ChangeScreenPicture(next, kWidth, kHeight, kBits, 0.05, 1000 + i);
      pool.push_back(enc.EncodeDelta(next.data(), picture.data()));
      picture.swap(next);
    }
    std::mt19937 random(5);
    for (int i = 1; i < kFrames; ++i) writer.AddFrame(v, pool[random() % pool.size()], false);
    if (!writer.Write(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  ~HourMovie() { std::remove(path.c_str()); }
};

const HourMovie& Movie() {
  static HourMovie movie;
  return movie;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

// One jump, timed from the fetch to the picture (and the CPU time it took,
// which a busy machine does not stretch); false when no picture came.
bool TimedJump(WYXAviFile& file, LONG sample, double* ms, double* cpuMs = nullptr) {
  BITMAPINFOHEADER* h = nullptr;
  BYTE* bits = nullptr;
  LONG last = -1;
  const LONG time = AVIStreamSampleToTime(file.GetVideoStream(0), sample);
  const double cpu = ThreadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  file.GetVideoFrame(0, time, &h, &bits, &last, false);
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (cpuMs) *cpuMs = ThreadCpuMs() - cpu;
  return h != nullptr;
}

bool OpenMovie(WYXAviFile& file, benchmark::State& state) {
  if (file.Open(Movie().path.c_str()) && file.OpenVideoStream(0)) return true;
  state.SkipWithError("open failed");
  return false;
}

// The last frame right after opening: nothing to start from but the key
// frame. read_ahead:0 decodes the hour on this thread, as a fetch does;
// read_ahead:1 as the movie window's long jump does, reading and inflating
// ahead on a second thread (process_cpu_s: both threads).
void BM_FirstJumpAfterOpen(benchmark::State& state) {
  const bool readAhead = state.range(0) != 0;
  for (auto _ : state) {
    WYXAviFile file;
    if (!OpenMovie(file, state)) break;
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (readAhead &&
        file.CatchUp(0, AVIStreamSampleToTime(file.GetVideoStream(0), kFrames - 1), [] { return true; }) != 0)
      state.SkipWithError("the catch-up stopped");
    double ms = 0;
    if (!TimedJump(file, kFrames - 1, &ms)) state.SkipWithError("no picture");
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["process_cpu_s"] = ProcessCpuSeconds() - cpu;
    state.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_FirstJumpAfterOpen)
    ->ArgName("read_ahead")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The background pass over the whole hour: wall time, CPU time (the only
// busy thread), and what it left.
void BM_CheckpointPass(benchmark::State& state) {
  ScreenCheckpoints::Info info;
  double cpu = 0;
  for (auto _ : state) {
    WYXAviFile file;
    if (!OpenMovie(file, state)) break;
    const double before = ProcessCpuSeconds();
    file.WaitForCheckpointPass(0);
    cpu = ProcessCpuSeconds() - before;
    file.GetCheckpointInfo(0, &info);
  }
  state.counters["cpu_s"] = cpu;
  state.counters["checkpoints"] = info.count;
  state.counters["interval"] = info.interval;
  state.counters["MiB"] = static_cast<double>(info.bytes) / (1 << 20);
}
BENCHMARK(BM_CheckpointPass)->Iterations(1)->Unit(benchmark::kMillisecond);

// Random exact jumps; with checkpoints once the pass has run, or without.
void RandomJumps(benchmark::State& state, bool checkpoints) {
  WYXAviFile file;
  if (!checkpoints) file.SetCheckpointOptions(0, false);
  if (!OpenMovie(file, state)) return;
  file.WaitForCheckpointPass(0);
  std::mt19937 random(11);
  double worst = 0, worstCpu = 0;
  for (auto _ : state) {
    double ms = 0, cpuMs = 0;
    if (!TimedJump(file, static_cast<LONG>(random() % kFrames), &ms, &cpuMs)) state.SkipWithError("no picture");
    worst = std::max(worst, ms);
    worstCpu = std::max(worstCpu, cpuMs);
    state.SetIterationTime(ms / 1000);
  }
  state.counters["max_ms"] = worst;
  state.counters["max_cpu_ms"] = worstCpu;
}
void BM_RandomJumpsAfterPass(benchmark::State& state) { RandomJumps(state, true); }
void BM_RandomJumpsWithoutCheckpoints(benchmark::State& state) { RandomJumps(state, false); }
BENCHMARK(BM_RandomJumpsAfterPass)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomJumpsWithoutCheckpoints)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
