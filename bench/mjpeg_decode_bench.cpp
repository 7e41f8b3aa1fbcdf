// CPU of decoding a 1280 x 720, 30 fps MJPEG movie through the file service
// (libavcodec and the conversion into the bottom-up bitmap the frame object
// hands over), per second of movie, all threads of the process counted. The
// movie is made with the ffmpeg program once per run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/avi/AviFile.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 30;

struct MjpegMovie {
  std::string path = "/tmp/quorvix-bench-mjpeg-" + std::to_string(::getpid()) + ".avi";
  bool ok = false;
  MjpegMovie() {
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t " +
                                std::to_string(kSeconds) + " -c:v mjpeg -q:v 3 -pix_fmt yuvj420p " + path;
    ok = std::system(command.c_str()) == 0;
  }
  ~MjpegMovie() { std::remove(path.c_str()); }
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Every frame in order, as playback fetches them.
void BM_Mjpeg720p30Playback(benchmark::State& state) {
  static MjpegMovie movie;
  if (!movie.ok) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  if (AVIFileOpenA(&file, movie.path.c_str(), OF_SHARE_DENY_WRITE, nullptr) != 0 ||
      AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) != 0) {
    state.SkipWithError("open failed");
    AVIFileExit();
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    PGETFRAME frame = AVIStreamGetFrameOpen(stream, nullptr);
    const double before = ProcessCpuSeconds();
    for (LONG n = 0; n < kSeconds * kRate; ++n) benchmark::DoNotOptimize(AVIStreamGetFrame(frame, n));
    cpu += ProcessCpuSeconds() - before;
    AVIStreamGetFrameClose(frame);
  }
  state.counters["cpu_ms_per_movie_s"] = cpu * 1000 / (static_cast<double>(state.iterations()) * kSeconds);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  AVIFileExit();
}
BENCHMARK(BM_Mjpeg720p30Playback)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
