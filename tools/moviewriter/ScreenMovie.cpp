// Writes a screen recording for measurements: a desktop picture with typing
// in an editor window (see TypeOnScreenPicture) in the screen codec, with a
// quiet 440 Hz tone as 16-bit mono PCM sound at 22050 Hz.
//
//   quorvix-screen-movie OUT.avi [options]
//     --size WxH       picture size (default 3840x2160)
//     --bits N         8, 16, 24 or 32 (default 32)
//     --fps N          frames a second (default 30)
//     --seconds N      length (default 10)
//     --key-seconds N  a key frame every N seconds (default 5; 0: only the first)
//     --raw FILE       also write every picture as top-down raw pixels (bgr0 at
//                      32 bits, bgr24 at 24, rgb555le at 16, 3-3-2 indices at
//                      8) to FILE ("-": standard output), for other encoders
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

namespace {

constexpr DWORD kSampleRate = 22050;

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s OUT.avi [--size WxH] [--bits N] [--fps N] [--seconds N] [--key-seconds N] [--raw FILE]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, raw;
  int width = 3840, height = 2160, bits = 32, fps = 30, seconds = 10, keySeconds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--size" && more) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return Usage(argv[0]);
    } else if (a == "--bits" && more) {
      bits = std::atoi(argv[++i]);
    } else if (a == "--fps" && more) {
      fps = std::atoi(argv[++i]);
    } else if (a == "--seconds" && more) {
      seconds = std::atoi(argv[++i]);
    } else if (a == "--key-seconds" && more) {
      keySeconds = std::atoi(argv[++i]);
    } else if (a == "--raw" && more) {
      raw = argv[++i];
    } else if (out.empty() && a[0] != '-') {
      out = a;
    } else {
      return Usage(argv[0]);
    }
  }
  if (out.empty() || width < 16 || height < 16 || width > 8192 || height > 8192 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32) || fps < 1 || fps > 120 || seconds < 1 || seconds > 600 ||
      keySeconds < 0)
    return Usage(argv[0]);

  std::FILE* rawFile = nullptr;
  if (!raw.empty()) {
    rawFile = raw == "-" ? stdout : std::fopen(raw.c_str(), "wb");
    if (!rawFile) {
      std::fprintf(stderr, "cannot write %s\n", raw.c_str());
      return 1;
    }
  }

  const ScreenEncoder enc(width, height, bits);
  AviWriter writer;
  const int video =
      writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, width, height, static_cast<WORD>(bits), fps));
  const int sound = writer.AddStream(AviStreamSpec::Pcm(1, kSampleRate, 16));
  const int frames = seconds * fps;
  const int keyEvery = keySeconds * fps;
  std::vector<std::uint8_t> picture = MakeScreenPicture(width, height, bits, 23);
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> rawRow(static_cast<std::size_t>(width) * bits / 8);
  std::size_t storedBytes = 0;
  for (int i = 0; i < frames; ++i) {
    TypeOnScreenPicture(picture, width, height, bits, i, fps);
    const bool key = i == 0 || (keyEvery > 0 && i % keyEvery == 0);
    std::vector<std::uint8_t> stored =
        key ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data());
    storedBytes += stored.size();
    writer.AddFrame(video, stored, key);
    previous = picture;
    if (rawFile) {
      for (int y = height - 1; y >= 0; --y)
        std::fwrite(picture.data() + enc.Pitch() * static_cast<std::size_t>(y), 1, rawRow.size(), rawFile);
    }
    // One frame's sound after each frame, interleaved as a recorder does.
    const std::size_t from = static_cast<std::size_t>(i) * kSampleRate / fps;
    const std::size_t to = static_cast<std::size_t>(i + 1) * kSampleRate / fps;
    std::vector<BYTE> pcm(2 * (to - from));
    for (std::size_t n = from; n < to; ++n) {
      const auto s = static_cast<std::int16_t>(std::lround(3000 * std::sin(2 * M_PI * 440 * n / kSampleRate)));
      pcm[2 * (n - from)] = static_cast<BYTE>(s & 0xFF);
      pcm[2 * (n - from) + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
    }
    writer.AddSound(sound, pcm);
  }
  if (rawFile && rawFile != stdout) std::fclose(rawFile);
  if (rawFile == stdout) std::fflush(stdout);
  if (!writer.Write(out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %dx%d at %d bits, %d frames at %d fps, %.1f MiB of pictures stored\n", out.c_str(), width,
               height, bits, frames, fps, static_cast<double>(storedBytes) / (1 << 20));
  return 0;
}
