#include "res/VolumeImages.h"

#include <algorithm>
#include <cmath>

namespace {

// Everything in units of the 20 x 20 image, origin at the top left.
constexpr double kCentreX = 9.0;  // where the cone ends and the waves start
constexpr double kCentreY = 10.0;
constexpr double kWaveRadii[] = {3.5, 6.0, 8.5};
constexpr double kWaveHalfWidth = 0.75;
constexpr double kStrikeHalfWidth = 1.0;
constexpr int kSubsamples = 4;  // per axis and pixel, for smooth edges

constexpr std::uint32_t kInk = 0x303030;     // speaker and waves
constexpr std::uint32_t kStrike = 0xC82020;  // the line through a muted speaker

bool InSpeaker(double x, double y) {
  // The box, then the cone widening to the right.
  if (x >= 2.5 && x <= 5.5 && y >= 7.5 && y <= 12.5) return true;
  if (x < 5.5 || x > kCentreX) return false;
  const double halfHeight = 2.5 + (x - 5.5) * (6.0 / (kCentreX - 5.5));
  return std::fabs(y - kCentreY) <= halfHeight;
}

bool InWave(double x, double y, int waves) {
  const double dx = x - kCentreX, dy = y - kCentreY;
  if (dx <= 0 || std::fabs(dy) > dx * 1.15) return false;  // about 50 degrees either side
  const double r = std::sqrt(dx * dx + dy * dy);
  for (int i = 0; i < waves; ++i)
    if (std::fabs(r - kWaveRadii[i]) <= kWaveHalfWidth) return true;
  return false;
}

bool InStrike(double x, double y) {
  // From the top left to the bottom right, across the speaker.
  const double d = std::fabs((x - 2.0) - (y - 3.0)) / std::sqrt(2.0);
  return d <= kStrikeHalfWidth && x >= 1.5 && x <= 16.5;
}

}  // namespace

std::vector<std::uint32_t> RenderVolumeImage(int index, int scale) {
  if (index < 0 || index >= kVolumeImageCount || scale < 1) return {};
  const int size = kVolumeImageSize * scale;
  const bool muted = index == 0;
  const int waves = muted ? 0 : index;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int ink = 0, strike = 0;
      for (int sy = 0; sy < kSubsamples; ++sy) {
        for (int sx = 0; sx < kSubsamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSubsamples) / scale;
          const double y = (py + (sy + 0.5) / kSubsamples) / scale;
          if (muted && InStrike(x, y))
            ++strike;
          else if (InSpeaker(x, y) || InWave(x, y, waves))
            ++ink;
        }
      }
      const int total = kSubsamples * kSubsamples;
      if (ink + strike == 0) continue;
      // Colour mixed by coverage, premultiplied by the covered share.
      auto channel = [&](int shift) {
        const int v = ink * ((kInk >> shift) & 0xFF) + strike * ((kStrike >> shift) & 0xFF);
        return static_cast<std::uint32_t>(v / total);
      };
      const auto alpha = static_cast<std::uint32_t>((ink + strike) * 255 / total);
      pixels[static_cast<std::size_t>(py) * size + px] =
          (alpha << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }
  }
  return pixels;
}
