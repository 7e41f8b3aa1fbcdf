// Painting a 1920x1080 frame into a window of the same size (offscreen
// platform): per new frame (hand-over and paint) and per repaint of the
// same frame (an expose), for 32-, 24- and 8-bit bottom-up frames, 1:1 and
// shrunk to half size. Wall time: Qt converts large images on threads of
// its own.
//
// Run: bench/paint_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/FrameImage.h"
#include "engine/WYXMovieWnd.h"
#include "tests/support/MovieWndTestSupport.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Frame {
  std::vector<BYTE> header;  // info header and 256 colours
  std::vector<BYTE> bits;
  const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(header.data()); }
};

Frame MakeFrame(int bitCount, std::uint32_t seed) {
  Frame f;
  f.header.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(f.header.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = kWidth;
  h->biHeight = kHeight;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bitCount);
  auto* table = reinterpret_cast<RGBQUAD*>(f.header.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
  const std::size_t pitch = static_cast<std::size_t>(DibRowBytes(kWidth, bitCount));
  f.bits.resize(pitch * kHeight);
  std::uint32_t x = seed;
  for (BYTE& b : f.bits) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<BYTE>(x >> 24);
  }
  return f;
}

// Hands a new frame to the window as the movie window's frame fetch does
// (a whole new picture: no changed rectangle).
void ShowFrame(WYXMovieWnd& wnd, const Frame& f) { wnd.AttachFrame(f.Header(), f.bits.data()); }

void BM_Paint(benchmark::State& state) {
  const int bitCount = static_cast<int>(state.range(0));
  const bool newFrames = state.range(1) != 0;
  const bool shrink = state.range(2) != 0;
  const Frame frames[2] = {MakeFrame(bitCount, 1), MakeFrame(bitCount, 2)};
  WYXMovieWnd wnd;
  MovieWndTestAccess::Options(wnd) = shrink ? MOVIE_OPT_SHRINK_TO_FIT : 0;
  wnd.resize(shrink ? kWidth / 2 : kWidth, shrink ? kHeight / 2 : kHeight);
  wnd.show();
  // The offscreen platform exposes the window from the event loop.
  for (int i = 0; i < 20 && !wnd.windowHandle()->isExposed(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!wnd.windowHandle()->isExposed()) state.SkipWithError("the window is not exposed");
  ShowFrame(wnd, frames[0]);
  MovieWndTestAccess::HasFrame(wnd) = true;
  wnd.repaint();
  int n = 0;
  for (auto _ : state) {
    if (newFrames) ShowFrame(wnd, frames[++n & 1]);
    wnd.repaint();
  }
}
BENCHMARK(BM_Paint)
    ->ArgNames({"bits", "new_frame", "shrink"})
    ->ArgsProduct({{32, 24, 8}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The conversion alone, whole frame, into a reused image.
void BM_ConvertWholeFrame(benchmark::State& state) {
  const Frame f = MakeFrame(static_cast<int>(state.range(0)), 3);
  const auto* colours = reinterpret_cast<const RGBQUAD*>(f.header.data() + sizeof(BITMAPINFOHEADER));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) ConvertDibRect(f.Header(), colours, 256, f.bits.data(), image.rect(), image);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ConvertWholeFrame)->ArgName("bits")->Arg(32)->Arg(24)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
