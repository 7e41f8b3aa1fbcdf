// The frame objects of the file service. Each owns one output block, laid out
// as a packed bitmap (header, colour table or zeros up to the stream's format
// size, bottom-up rows), allocated once when it is made and never moved, so a
// painter may keep drawing the last frame while the next one is fetched.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/avi/AviStreamData.h"
#include "platform/avi/BitmapRecords.h"

struct AviFrameObject {
  virtual ~AviFrameObject() = default;
  // The bitmap of sample pos, or null.
  virtual void* GetFrame(LONG pos) = 0;
  // GetFrame, leaving the rows to ConvertInto where the picture can go
  // straight into a caller's 32-bit image (*rowsPending then true).
  virtual void* GetFrameDeferred(LONG pos, bool* rowsPending) {
    *rowsPending = false;
    return GetFrame(pos);
  }
  // Writes the picture whose rows are pending into dst (top-down rows,
  // stride bytes apart, opaque 32-bit pixels); false when none are.
  virtual bool ConvertInto(void* /*dst*/, std::ptrdiff_t /*stride*/) { return false; }
};

class AviFrameDecompressor {
 public:
  // Null when the stream is not video, its format cannot be shown, or no
  // decoder knows its compression (never for the built-in screen codec).
  static std::unique_ptr<AviFrameObject> Create(std::shared_ptr<const AviStreamData> stream);
};
