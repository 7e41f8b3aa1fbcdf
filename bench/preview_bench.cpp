// The slider's picture preview and the sound's time-stretching.
//
// Preview: a ten-minute 1920 x 1080 32-bit screen recording at 15 fps with a
// key frame every 75 frames (five seconds), each frame repainting about 5 %
// of the picture. A request at a random time goes to the preview reader; the
// time is from the request to the scaled picture arriving on the reader's
// callback, in ms: the quick picture (target: under 50 ms) and the exact
// one a resting pointer gets. median_ms and max_ms are the middle and the
// slowest of the run. QuickAfterExact asks for an exact picture and at once
// for a quick one elsewhere (a pointer that rested and moves on): the time
// of the quick one. BENCH_LOAD=n keeps n threads busy at normal priority
// meanwhile, as other programs on a loaded machine would.
//
// Stretch: 10 s of 44.1 kHz 16-bit stereo through the time-stretcher at a
// tempo; cpu_ms_per_s is the processor time one second of recorded sound
// costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/WYXTimeStretch.h"
#include "engine/WYXPreviewReader.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBits = 32, kRate = 15, kKeyEvery = 75;
constexpr int kFrames = 600 * kRate;

struct TenMinuteMovie {
  std::string path = "/tmp/quorvix-bench-preview-" + std::to_string(::getpid()) + ".avi";
  TenMinuteMovie() {
    const ScreenEncoder enc(kWidth, kHeight, kBits);
    std::vector<std::uint8_t> picture = MakeScreenPicture(kWidth, kHeight, kBits, 3);
    AviWriter writer;
    const int v = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, kBits, kRate));
    const std::vector<std::uint8_t> key = enc.EncodeKey(picture.data());
    std::vector<std::vector<std::uint8_t>> pool;
    for (int i = 0; i < 64; ++i) {
      std::vector<std::uint8_t> next = picture;
      ChangeScreenPicture(next, kWidth, kHeight, kBits, 0.05, 1000 + i);
      pool.push_back(enc.EncodeDelta(next.data(), picture.data()));
      picture.swap(next);
    }
    std::mt19937 random(5);
    // Every key frame is the same picture: the deltas are drawn at random,
    // so any order of them is a valid recording.
    for (int i = 0; i < kFrames; ++i)
      if (i % kKeyEvery == 0)
        writer.AddFrame(v, key, true);
      else
        writer.AddFrame(v, pool[random() % pool.size()], false);
    if (!writer.Write(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  ~TenMinuteMovie() { std::remove(path.c_str()); }
};

const TenMinuteMovie& Movie() {
  static TenMinuteMovie movie;
  return movie;
}

// Busy threads at normal priority for the whole run, when BENCH_LOAD asks.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  Load() {
    const char* n = std::getenv("BENCH_LOAD");
    for (int i = 0; n && i < std::atoi(n); ++i)
      threads.emplace_back([this] {
        volatile unsigned x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Load() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

enum class Kind { Quick, Exact, QuickAfterExact };

void Preview(benchmark::State& state, Kind kind) {
  static Load load;
  std::mutex lock;
  std::condition_variable arrived;
  unsigned got = 0;
  WYXPreviewReader reader([&](const WYXPreviewReader::Picture& p) {
    std::lock_guard guard(lock);
    got = std::max(got, p.nRequest);
    arrived.notify_one();
  });
  reader.SetMovie(Movie().path);
  for (bool exact : {false, true}) {  // opens the files
    const unsigned n = reader.Request(0, exact);
    std::unique_lock guard(lock);
    arrived.wait(guard, [&] { return got >= n; });
  }
  std::mt19937 random(9);
  std::vector<double> times;
  const int movieMs = kFrames * 1000 / kRate;
  for (auto _ : state) {
    const int time = static_cast<int>(random() % movieMs);
    if (kind == Kind::QuickAfterExact) reader.Request(static_cast<int>(random() % movieMs), true);
    const auto start = std::chrono::steady_clock::now();
    const unsigned n = reader.Request(time, kind == Kind::Exact);
    std::unique_lock guard(lock);
    arrived.wait(guard, [&] { return got >= n; });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
  state.counters["max_ms"] = times.empty() ? 0 : times.back();
}

void BM_PreviewQuick(benchmark::State& state) { Preview(state, Kind::Quick); }
void BM_PreviewExact(benchmark::State& state) { Preview(state, Kind::Exact); }
void BM_PreviewQuickAfterExact(benchmark::State& state) { Preview(state, Kind::QuickAfterExact); }
BENCHMARK(BM_PreviewQuick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_PreviewExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_PreviewQuickAfterExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_Stretch(benchmark::State& state) {
  const float tempo = static_cast<float>(state.range(0)) / 100.0f;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 44100 * 4;
  constexpr int kSeconds = 10;
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(44100) * kSeconds * 4);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i / 2) * 2 * M_PI * 440 / 44100));
    pcm[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  std::vector<std::uint8_t> out(22800);
  double cpu = 0;
  for (auto _ : state) {
    WYXTimeStretch stretch;
    stretch.Begin(&f, tempo);
    const double start = CpuSeconds();
    // In the wave engine's portions: a buffer of the source at a time.
    for (std::size_t at = 0; at < pcm.size(); at += out.size()) {
      stretch.Put(pcm.data() + at, std::min(out.size(), pcm.size() - at));
      while (stretch.Take(out.data(), out.size()) > 0) {
      }
    }
    stretch.Flush();
    while (stretch.Take(out.data(), out.size()) > 0) {
    }
    cpu += CpuSeconds() - start;
  }
  state.counters["cpu_ms_per_s"] = cpu * 1000.0 / (static_cast<double>(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Stretch)->Arg(150)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
