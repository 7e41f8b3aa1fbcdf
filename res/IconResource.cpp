/*
 * Serves the frame icon as eight PNG renderings held in constant byte arrays. LoadIconResource
 * answers only IDR_MAINFRAME, smallest size first; each span views static data, so it stays valid
 * after the returned vector is gone.
 */
#include "res/IconResource.h"

#include "res/ResourceIds.h"

namespace {

// Rendered at build time from res/quorvix-player.svg.
constexpr unsigned char kIcon16[] = {
#include "icon_16.inc"
};
constexpr unsigned char kIcon22[] = {
#include "icon_22.inc"
};
constexpr unsigned char kIcon24[] = {
#include "icon_24.inc"
};
constexpr unsigned char kIcon32[] = {
#include "icon_32.inc"
};
constexpr unsigned char kIcon48[] = {
#include "icon_48.inc"
};
constexpr unsigned char kIcon64[] = {
#include "icon_64.inc"
};
constexpr unsigned char kIcon128[] = {
#include "icon_128.inc"
};
constexpr unsigned char kIcon256[] = {
#include "icon_256.inc"
};

}  // namespace

std::vector<IconImage> LoadIconResource(unsigned id) {
  if (id != IDR_MAINFRAME) return {};
  return {{16, kIcon16}, {22, kIcon22}, {24, kIcon24},   {32, kIcon32},
          {48, kIcon48}, {64, kIcon64}, {128, kIcon128}, {256, kIcon256}};
}
