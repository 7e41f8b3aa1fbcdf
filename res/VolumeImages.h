// The four speaker images of bitmap IDB_VOLUME_LEVELS, drawn at any whole
// scale so they stay sharp on high-density screens: the speaker struck
// through (muted), then with one, two and three sound waves.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kVolumeImageCount = 4;
constexpr int kVolumeImageSize = 20;  // at scale 1, square

// Premultiplied ARGB (0xAARRGGBB) pixels, row by row from the top,
// kVolumeImageSize * scale on each side; empty for an index out of range or a
// scale below 1.
std::vector<std::uint32_t> RenderVolumeImage(int index, int scale);
