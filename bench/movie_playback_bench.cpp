// Playback of a 1920x1080 32-bit screen-codec movie (30 frames per second,
// 10 s, typical screen changes in delta frames) with sound on the null
// device, and of a 3840x2160 one of typing without sound: frames shown
// against frames due, the largest lateness of a shown frame, and the CPU time
// used. Then the latency of an exact seek to the frame 1000 frames after a
// key frame. Last, the wake-ups per second of the player's threads while a
// movie with sound is paused. PlayWhileHovering plays the 1080p movie (key
// frame every 5 s) while, with hover=1, a thread asks a slider preview reader
// for pictures along the slider as a moving pointer would (a quick picture
// every 16 ms, and an exact one after each 150 ms rest once a second):
// frames over the lateness limit with and without it.
//
// Run: bench/movie_playback_bench (QT_QPA_PLATFORM=offscreen is set here).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/WYXMovieWnd.h"
#include "engine/WYXPreviewReader.h"
#include "platform/sound/NullWaveOut.h"
#include "platform/sound/WaveOut.h"
#include "tests/support/MovieWndTestSupport.h"
#include "tools/measure/ThreadWakeups.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr DWORD kFps = 30;

std::string TempName(const char* stem) {
  return (std::filesystem::temp_directory_path() / (std::string(stem) + "-" + std::to_string(::getpid()) + ".avi"))
      .string();
}

// frames pictures: a key frame every keyEvery (0: only the first), the rest
// deltas changing about 1 % of the screen, in blocks spread over the whole
// screen or, with localised, all inside one 480x270 area (typing in one
// window); soundMs of 8-bit PCM.
bool WriteScreenMovie(const std::string& path, int frames, int keyEvery, int soundMs, bool localised = false) {
  AviWriter w;
  ScreenEncoder enc(kWidth, kHeight, 32);
  const int video = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, 32, kFps));
  const int sound = soundMs > 0 ? w.AddStream(AviStreamSpec::Pcm(1, 8000, 8)) : -1;
  std::vector<std::uint8_t> cur = MakeScreenPicture(kWidth, kHeight, 32, 7);
  std::vector<std::uint8_t> prev = cur;
  for (int i = 0; i < frames; ++i) {
    if (i > 0 && localised) {
      constexpr int kAreaW = 480, kAreaH = 270, kAreaX = 600, kAreaY = 400;
      std::vector<std::uint8_t> area(static_cast<std::size_t>(kAreaW) * kAreaH * 4);
      for (int y = 0; y < kAreaH; ++y)
        std::memcpy(&area[static_cast<std::size_t>(y) * kAreaW * 4],
                    &cur[(static_cast<std::size_t>(kAreaY + y) * kWidth + kAreaX) * 4], kAreaW * 4);
      ChangeScreenPicture(area, kAreaW, kAreaH, 32, 0.01 * kWidth * kHeight / (kAreaW * kAreaH),
                          static_cast<std::uint32_t>(i));
      for (int y = 0; y < kAreaH; ++y)
        std::memcpy(&cur[(static_cast<std::size_t>(kAreaY + y) * kWidth + kAreaX) * 4],
                    &area[static_cast<std::size_t>(y) * kAreaW * 4], kAreaW * 4);
    } else if (i > 0) {
      ChangeScreenPicture(cur, kWidth, kHeight, 32, 0.01, static_cast<std::uint32_t>(i));
    }
    const bool key = i == 0 || (keyEvery > 0 && i % keyEvery == 0);
    w.AddFrame(video, key ? enc.EncodeKey(cur.data()) : enc.EncodeDelta(cur.data(), prev.data()), key);
    prev = cur;
    // One frame's worth of sound after each frame, interleaved as a recorder does.
    if (sound >= 0 && i * 1000 / static_cast<int>(kFps) < soundMs)
      w.AddSound(sound, std::vector<BYTE>(8000 / kFps, 0x80));
  }
  return w.Write(path);
}

// Records when each new frame was attached, as the worker attaches it.
class TimedMovieWnd : public WYXMovieWnd {
 public:
  void OnFrameTick() override {
    const int before = GetShownSample();
    const auto start = std::chrono::steady_clock::now();
    WYXMovieWnd::OnFrameTick();
    const auto end = std::chrono::steady_clock::now();
    const int after = GetShownSample();
    if (after != before && after >= 0) {
      // Against the clock the picture follows (the sound's): how far the
      // step's clock reading was past the frame's start, plus the step's
      // own fetching and decoding.
      const double due = after * 1000.0 / kFps;
      const double late =
          MovieWndTestAccess::Position(*this) - due + std::chrono::duration<double, std::milli>(end - start).count();
      std::lock_guard l(m_lock);
      shown.push_back({after, end, late, std::chrono::duration<double, std::milli>(end - start).count()});
    }
  }
  struct Shown {
    int sample;
    std::chrono::steady_clock::time_point at;
    double lateToClock;
    double stepMs;  // the step's own fetching, decoding and hand-over
  };
  std::mutex m_lock;
  std::vector<Shown> shown;
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Plays the movie at path (frames at kFps, w x h) for its length and reports
// frames shown against frames due, lateness and CPU time; `hover` runs
// meanwhile.
void PlayAndMeasure(benchmark::State& state, const std::string& path, int w, int h, int frames,
                    const std::function<void(const std::atomic<bool>&)>& hover = nullptr) {
  for (auto _ : state) {
    QWidget parent;
    parent.resize(w, h);
    auto* wnd = new TimedMovieWnd;
    MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, w, h};
    wnd->CreateMovieWindow(&parent);
    parent.show();
    if (!wnd->Open(path.c_str())) {
      state.SkipWithError("cannot open the movie");
      break;
    }
    const int lengthMs = frames * 1000 / static_cast<int>(kFps);
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    wnd->Play();
    std::atomic<bool> stopHover{false};
    std::thread hoverer;
    if (hover) hoverer = std::thread([&] { hover(stopHover); });
    PumpFor(lengthMs + 300);
    stopHover = true;
    if (hoverer.joinable()) hoverer.join();
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    wnd->Stop(false, true);

    // Due time of sample s: s frames after the start of play (the 25 ms of
    // Play's own wait are part of the lateness).
    double maxLate = 0;
    double maxLateToClock = 0;
    int shown = 0;
    int overLimit = 0;
    const double limit = 1000.0 / kFps / 2 + 10;
    {
      std::lock_guard l(wnd->m_lock);
      for (const auto& s : wnd->shown) {
        if (s.sample == 0) continue;  // shown at load
        ++shown;
        const double due = s.sample * 1000.0 / kFps;
        const double at = std::chrono::duration<double, std::milli>(s.at - t0).count();
        maxLate = std::max(maxLate, at - due);
        maxLateToClock = std::max(maxLateToClock, s.lateToClock);
        if (s.lateToClock > limit) {
          ++overLimit;
          if (std::getenv("BENCH_VERBOSE"))
            std::fprintf(stderr, "frame %d late %.1f ms (step %.1f ms)\n", s.sample, s.lateToClock, s.stepMs);
        }
      }
    }
    state.counters["frames_due"] = frames - 1;
    state.counters["frames_shown"] = shown;
    state.counters["frames_dropped"] = frames - 1 - shown;
    // Against the wall clock from Play (includes the sound device's start-up,
    // as the sound is the master clock) and against the movie's clock.
    state.counters["max_late_wall_ms"] = maxLate;
    state.counters["max_late_clock_ms"] = maxLateToClock;
    state.counters["late_limit_ms"] = limit;
    state.counters["frames_over_limit"] = overLimit;
    state.counters["cpu_pct_one_core"] = 100.0 * cpu / wall;
  }
}

void BM_Play1080p30fps10s(benchmark::State& state) {
  const std::string path = TempName("bench-play");
  if (!WriteScreenMovie(path, 300, 150, 10000, state.range(0) != 0)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  PlayAndMeasure(state, path, kWidth, kHeight, 300);
  std::remove(path.c_str());
}

void BM_PlayWhileHovering(benchmark::State& state) {
  const std::string path = TempName("bench-hover");
  if (!WriteScreenMovie(path, 300, 150, 10000)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  std::atomic<int> pictures{0}, requests{0};
  std::function<void(const std::atomic<bool>&)> hover;
  if (state.range(0) != 0)
    hover = [&](const std::atomic<bool>& stop) {
      WYXPreviewReader reader([&](const WYXPreviewReader::Picture&) { ++pictures; });
      reader.SetMovie(path);
      const int movieMs = 10000;
      int at = 0;
      for (int step = 0; !stop; ++step) {
        at = (at + movieMs / 97) % movieMs;
        reader.Request(at, false);
        ++requests;
        if (step % 60 == 59) {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          reader.Request(at, true);
          ++requests;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
      }
    };
  PlayAndMeasure(state, path, kWidth, kHeight, 300, hover);
  state.counters["preview_requests"] = requests.load();
  state.counters["preview_pictures"] = pictures.load();
  std::remove(path.c_str());
}
BENCHMARK(BM_PlayWhileHovering)
    ->ArgName("hover")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_Play1080p30fps10s)
    ->ArgName("localised")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 3840 x 2160 32-bit screen recording at 30 fps, 10 s, of typing into an
// editor (tools/moviewriter's TypeOnScreenPicture, a key frame every 5 s, as
// the quorvix-screen-movie tool writes it), without sound: every frame is to
// be shown, none over the lateness limit.
bool WriteTypingMovie(const std::string& path, int w, int h, int frames, int keyEvery) {
  AviWriter writer;
  ScreenEncoder enc(w, h, 32);
  const int video = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, w, h, 32, kFps));
  std::vector<std::uint8_t> cur = MakeScreenPicture(w, h, 32, 23);
  std::vector<std::uint8_t> prev;
  for (int i = 0; i < frames; ++i) {
    TypeOnScreenPicture(cur, w, h, 32, i, static_cast<int>(kFps));
    const bool key = i % keyEvery == 0;
    writer.AddFrame(video, key ? enc.EncodeKey(cur.data()) : enc.EncodeDelta(cur.data(), prev.data()), key);
    prev = cur;
  }
  return writer.Write(path);
}

void BM_Play4KTyping30fps10s(benchmark::State& state) {
  const std::string path = TempName("bench-play-4k");
  if (!WriteTypingMovie(path, 3840, 2160, 300, 150)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  PlayAndMeasure(state, path, 3840, 2160, 300);
  std::remove(path.c_str());
}
BENCHMARK(BM_Play4KTyping30fps10s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekThousandFramesAfterKeyFrame(benchmark::State& state) {
  const std::string path = TempName("bench-seek");
  if (!WriteScreenMovie(path, 1001, 0, 0)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  QWidget parent;
  auto* wnd = new WYXMovieWnd;
  MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, 640, 360};
  wnd->CreateMovieWindow(&parent);
  if (!wnd->Open(path.c_str())) {
    state.SkipWithError("cannot open the movie");
    return;
  }
  const int target = 1000 * 1000 / static_cast<int>(kFps) + 1;  // frame 1000
  for (auto _ : state) {
    state.PauseTiming();
    int zero = 0;
    wnd->Seek(&zero, true, true, false);
    state.ResumeTiming();
    int pos = target;
    wnd->Seek(&pos, true, true, false);
    // A long jump is decoded on the window's jump worker: until its picture is there.
    while (wnd->IsJumpPending()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (wnd->GetShownSample() != 1000) state.SkipWithError("the seek did not reach frame 1000");
  }
  wnd->Close();
  std::remove(path.c_str());
}
BENCHMARK(BM_SeekThousandFramesAfterKeyFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

// Paused after a moment of playback: every thread but this one should sleep.
// This thread sleeps too (no event loop) while the wake-ups are counted.
void BM_PausedWakeupsPerSecond(benchmark::State& state) {
  const std::string path = TempName("bench-pause");
  if (!WriteScreenMovie(path, 90, 30, 3000)) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  for (auto _ : state) {
    QWidget parent;
    auto* wnd = new WYXMovieWnd;
    MovieWndTestAccess::WindowRect(*wnd) = RECT{0, 0, 640, 360};
    wnd->CreateMovieWindow(&parent);
    if (!wnd->Open(path.c_str())) {
      state.SkipWithError("cannot open the movie");
      break;
    }
    wnd->Play();
    PumpFor(300);
    wnd->Pause();
    PumpFor(200);
    const auto before = SampleThreadWakeups();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto after = SampleThreadWakeups();
    const long self = static_cast<long>(::gettid());
    double total = 0;
    for (const auto& [tid, w] : WakeupsBetween(before, after)) {
      if (tid == self) continue;
      total += static_cast<double>(w.voluntary);
      if (w.voluntary > 0)
        std::fprintf(stderr, "  thread %ld (%s): %.1f wake-ups/s\n", tid, w.name.c_str(), w.voluntary / seconds);
    }
    state.counters["wakeups_per_s"] = total / seconds;
    wnd->Stop(false, true);
    wnd->Close();
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_PausedWakeupsPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
