/*
 * Builds the 256-entry halftone table at compile time and hands it out either whole, as a pointer,
 * or as a clipped copy of a range of its entries.
 */
#include "platform/avi/HalftonePalette.h"

#include <algorithm>
#include <array>

namespace {

constexpr PALETTEENTRY E(BYTE r, BYTE g, BYTE b) { return PALETTEENTRY{r, g, b, 0}; }

constexpr std::array<PALETTEENTRY, kHalftonePaletteSize> MakeTable() {
  std::array<PALETTEENTRY, kHalftonePaletteSize> t{};
  // The system's reserved colours: the first ten and the last ten entries.
  constexpr PALETTEENTRY low[10] = {E(0, 0, 0),       E(128, 0, 0),    E(0, 128, 0),   E(128, 128, 0),
                                    E(0, 0, 128),     E(128, 0, 128),  E(0, 128, 128), E(192, 192, 192),
                                    E(192, 220, 192), E(166, 202, 240)};
  constexpr PALETTEENTRY high[10] = {E(255, 251, 240), E(160, 160, 164), E(128, 128, 128), E(255, 0, 0),
                                     E(0, 255, 0),     E(255, 255, 0),   E(0, 0, 255),     E(255, 0, 255),
                                     E(0, 255, 255),   E(255, 255, 255)};
  for (int i = 0; i < 10; ++i) {
    t[i] = low[i];
    t[246 + i] = high[i];
  }
  int n = 10;
  // The cube fills entries 10 to 225 with blue varying fastest, at index 10 + 36r + 6g + b; for
  // example r = 1, g = 0, b = 2 lands at entry 48 as (51, 0, 102).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        t[n++] = E(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51));
  // Greys between the cube's steps (multiples of 51 are already in the cube).
  for (int k = 1; n < 246; ++k) {
    // Skipping k = 5, 10, 15 and 20 leaves exactly 20 values of k from 1 to 24, so n reaches 246
    // at k = 24; k = 1 gives 10 and k = 24 gives 244.
    if (k % 5 == 0) continue;
    const BYTE v = static_cast<BYTE>(k * 255 / 25);
    t[n++] = E(v, v, v);
  }
  return t;
}

constexpr std::array<PALETTEENTRY, kHalftonePaletteSize> kTable = MakeTable();

}  // namespace

const PALETTEENTRY* HalftonePalette() { return kTable.data(); }

int GetHalftonePaletteEntries(int first, int count, PALETTEENTRY* out) {
  // With first = 250 and count = 10, n is 6, so 6 entries are copied; a null out, count <= 0, or
  // first outside 0..255 copies none.
  if (!out || first < 0 || count <= 0 || first >= kHalftonePaletteSize) return 0;
  const int n = std::min(count, kHalftonePaletteSize - first);
  std::copy_n(kTable.begin() + first, n, out);
  return n;
}
