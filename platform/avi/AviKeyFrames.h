// What the file service knows about the key frames of a video stream whose
// file carries no index (no idx1, no OpenDML index): nothing is guessed.
// Intra-only codecs code every picture on its own; the screen codec's first
// sample is its only known key frame; for other codecs a sample counts as a
// key frame only when libavcodec's parser (or the decoder, later) says so.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "platform/avi/BitmapRecords.h"
#include "platform/base/WinTypes.h"

enum class AviKeyFrameRule {
  kAllKey,       // raw pictures, bit fields, MJPEG and other intra-only codecs
  kFirstOnly,    // the screen codec: never handed to another parser
  kAskTheCodec,  // parsed sample by sample, as needed
};

// The rule for a video format (compression, else the stream handler).
AviKeyFrameRule KeyFrameRuleFor(const BITMAPINFOHEADER& format, FOURCC handler);

// libavcodec's parser of one stream's codec. Each sample is given to it as a
// whole picture.
class AviKeyFrameParser {
 public:
  // Null when libavcodec has no parser for the codec.
  static std::unique_ptr<AviKeyFrameParser> Create(const BITMAPINFOHEADER& format, FOURCC handler,
                                                   std::span<const BYTE> extradata);
  ~AviKeyFrameParser();
  AviKeyFrameParser(const AviKeyFrameParser&) = delete;
  AviKeyFrameParser& operator=(const AviKeyFrameParser&) = delete;

  // True only when the parser reports the sample as a key frame.
  bool IsKeyFrame(std::span<const BYTE> sample);

 private:
  AviKeyFrameParser() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
