// The first exact jump in an hour-long 1920 x 1080 32-bit screen recording
// at 15 fps with a single key frame, made on the movie window right after
// opening (the checkpoint pass has not got anywhere yet): End, as a user
// presses it. Reported: the time from the jump to the exact picture, next to
// the time the movie file takes to decode those frames once, at full speed,
// with nothing else going on (the target is that the jump takes no longer;
// the jump reads and inflates ahead on the second core, and how fast that
// alone goes is reported too), and the longest the user-interface thread was kept from its event loop
// meanwhile. Then jumps as a user goes on (Home, End, the middle, random
// places), at once and once the checkpoint pass has gone through the hour:
// each from the jump to its picture (target: under 50 ms). Wall times on a
// loaded machine include waiting for a core; the CPU times do not.
//
// The recording types into an editor: every other frame adds a glyph, the
// frames in between are empty ("no change") samples, so the file stays
// small while the stretch to decode is an hour long.
//
// Run: bench/movie_jump_bench (QT_QPA_PLATFORM=offscreen is set here).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/WYXMovieWnd.h"
#include "media/WYXAviFile.h"
#include "platform/sound/NullWaveOut.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBits = 32, kRate = 15;
constexpr int kFrames = 3600 * kRate;
constexpr int kEndMs = kFrames * 1000 / kRate;

// Glyphs typed into a small editor area, drawn from a pool of deltas: any
// order of them is a valid recording, and the hour is written in seconds.
struct HourMovie {
  std::string path = "/tmp/quorvix-bench-jump-" + std::to_string(::getpid()) + ".avi";
  HourMovie() {
    const ScreenEncoder enc(kWidth, kHeight, kBits);
    std::vector<std::uint8_t> picture = MakeScreenPicture(kWidth, kHeight, kBits, 3);
    AviWriter writer;
    const int v = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, kBits, kRate));
    TypeOnScreenPicture(picture, kWidth, kHeight, kBits, 0, kRate);
    writer.AddFrame(v, enc.EncodeKey(picture.data()), true);
    std::vector<std::vector<std::uint8_t>> pool;
    for (int i = 1; pool.size() < 64; ++i) {
      std::vector<std::uint8_t> next = picture;
      TypeOnScreenPicture(next, kWidth, kHeight, kBits, i, kRate);
      if (next != picture) pool.push_back(enc.EncodeDelta(next.data(), picture.data()));
      picture.swap(next);
    }
    std::mt19937 random(5);
    for (int i = 1; i < kFrames; ++i)
      writer.AddFrame(v, i % 2 ? pool[random() % pool.size()] : std::vector<std::uint8_t>{}, false);
    if (!writer.Write(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  ~HourMovie() { std::remove(path.c_str()); }
};

const HourMovie& Movie() {
  static HourMovie movie;
  return movie;
}

// CPU time of the whole process, in ms.
double ProcessCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The movie file alone decodes from the key frame to the last frame.
// read_ahead:0 is what decoding the frames once at full speed takes: in
// order on this thread, as a fetch does. read_ahead:1 decodes them as a long
// jump does: read and inflated ahead on a second thread, drawn on this one
// (no checkpoints, no window).
void BM_DecodeToEnd(benchmark::State& state) {
  const HourMovie& movie = Movie();
  const bool readAhead = state.range(0) != 0;
  for (auto _ : state) {
    WYXAviFile file;
    file.SetCheckpointOptions(0, false);
    if (!file.Open(movie.path.c_str()) || !file.OpenVideoStream(0)) {
      state.SkipWithError("cannot open the movie");
      break;
    }
    BITMAPINFOHEADER* h = nullptr;
    BYTE* b = nullptr;
    LONG last = -1;
    file.GetVideoFrame(0, 0, &h, &b, &last, false);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuMs();
    const LONG left = readAhead ? file.CatchUp(0, kEndMs - 1, [] { return true; }) : 0;
    file.GetVideoFrame(0, kEndMs - 1, &h, &b, &last, false);
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    state.counters["process_cpu_ms"] = ProcessCpuMs() - cpu0;
    if (left != 0 || h == nullptr || last != kFrames - 1) state.SkipWithError("no picture at the end");
    state.SetIterationTime(ms / 1000);
    state.counters["ms"] = ms;
    file.CloseVideoStream(0);
  }
}
BENCHMARK(BM_DecodeToEnd)
    ->ArgName("read_ahead")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Jumps on the window and pumps its event loop until the picture is shown;
// the longest time between two rounds of the loop goes to *maxGapMs.
double g_lastJumpCpuMs = 0;  // process CPU time of the last JumpAndWait
double JumpAndWait(WYXMovieWnd& wnd, int ms, double* maxGapMs) {
  const int want = std::min(ms, kEndMs - 1) * kRate / 1000;
  const double cpu0 = ProcessCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  int pos = ms;
  wnd.Seek(&pos, true, true, false);
  auto last = std::chrono::steady_clock::now();
  double gap = Ms(last - t0);
  while (wnd.GetShownSample() != want || wnd.IsJumpPending()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // An idle user-interface thread sleeps; spinning would take a core from the jump.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto now = std::chrono::steady_clock::now();
    gap = std::max(gap, Ms(now - last));
    last = now;
    if (Ms(now - t0) > 120000) return -1;
  }
  const double total = Ms(std::chrono::steady_clock::now() - t0);
  g_lastJumpCpuMs = ProcessCpuMs() - cpu0;
  if (maxGapMs) *maxGapMs = gap;
  return total;
}

void BM_WindowEndRightAfterOpen(benchmark::State& state) {
  const HourMovie& movie = Movie();
  for (auto _ : state) {
    QWidget parent;
    auto* wnd = new WYXMovieWnd;
    MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, 960, 540};
    wnd->SetOptions(MOVIE_OPT_SHRINK_TO_FIT);
    wnd->CreateMovieWindow(&parent);
    // in_ui_thread:1 decodes every jump on the user-interface thread, as the
    // window did before long jumps got a worker: the figures to compare with.
    if (state.range(0) != 0) MovieWndTestAccess::SyncJumpFrames(*wnd) = std::numeric_limits<LONG>::max();
    parent.show();
    if (!wnd->Open(movie.path.c_str())) {
      state.SkipWithError("cannot open the movie");
      break;
    }
    double gap = 0;
    const double cpu0 = ProcessCpuMs();
    const double first = JumpAndWait(*wnd, kEndMs, &gap);
    // All threads: the jump's worker, this one, and the checkpoint pass.
    state.counters["first_end_process_cpu_ms"] = ProcessCpuMs() - cpu0;
    state.SetIterationTime(first / 1000);
    state.counters["first_end_ms"] = first;
    state.counters["max_loop_gap_ms"] = gap;
    // Then as a user goes on.
    std::vector<double> after, afterCpu;
    // Home, End again, the middle, Home, a minute before the end.
    for (int ms : {0, kEndMs, kEndMs / 2, 0, kEndMs - 60000}) {
      after.push_back(JumpAndWait(*wnd, ms, nullptr));
      afterCpu.push_back(g_lastJumpCpuMs);
    }
    state.counters["home_ms"] = after[0];
    state.counters["end_again_ms"] = after[1];
    std::mt19937 random(9);
    for (int i = 0; i < 20; ++i) {
      after.push_back(JumpAndWait(*wnd, static_cast<int>(random() % kEndMs), nullptr));
      afterCpu.push_back(g_lastJumpCpuMs);
    }
    state.counters["then_max_cpu_ms"] = *std::max_element(afterCpu.begin(), afterCpu.end());
    state.counters["then_max_ms"] = *std::max_element(after.begin(), after.end());
    std::sort(after.begin(), after.end());
    state.counters["then_median_ms"] = after[after.size() / 2];
    state.counters["then_over_50ms"] =
        static_cast<double>(std::count_if(after.begin(), after.end(), [](double v) { return v >= 50 || v < 0; }));
    // Once the checkpoint pass has gone through the hour.
    MovieWndTestAccess::File(*wnd)->WaitForCheckpointPass(0);
    std::vector<double> settled;
    for (int i = 0; i < 30; ++i) settled.push_back(JumpAndWait(*wnd, static_cast<int>(random() % kEndMs), nullptr));
    for (int ms : {0, kEndMs, kEndMs / 2}) settled.push_back(JumpAndWait(*wnd, ms, nullptr));
    state.counters["after_pass_max_ms"] = *std::max_element(settled.begin(), settled.end());
    state.counters["after_pass_over_50ms"] =
        static_cast<double>(std::count_if(settled.begin(), settled.end(), [](double v) { return v >= 50 || v < 0; }));
    wnd->Close();
  }
}
BENCHMARK(BM_WindowEndRightAfterOpen)
    ->ArgName("in_ui_thread")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  SelectNullWaveOut();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
