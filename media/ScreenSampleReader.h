// Reading one stored sample of a screen-codec video stream and decoding it
// onto a picture: the one way the movie file object and the checkpoint pass
// turn a sample into pixels, so that both build the very same picture.
//
// A reader works on a stream that its owner opened and keeps open; reads and key-frame searches on them are positional
// and may run on two threads at once. Each thread brings its own decoder, input format and read buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/avi/AviFile.h"
#include "platform/avi/BitmapRecords.h"
#include "platform/base/WinTypes.h"

struct ScreenDecoder;

// The largest stored screen-codec frame worth reading for a picture of
// `imageBytes`: a zlib stream of twice the picture's bytes, with slack.
// Anything larger is damage and must not size a buffer.
bool ScreenFrameSizeIsPlausible(LONG size, std::uint64_t imageBytes);

class ScreenSampleReader {
 public:
  enum class Result { kDecoded, kEmpty, kFailed };

  ScreenSampleReader() = default;
  explicit ScreenSampleReader(PAVISTREAM stream) : m_stream(stream) {}

  // The key frame at or before sample as the file records it; negative when
  // there is none (the one key-frame search of the movie file and the
  // checkpoint pass).
  LONG KeyFrameAtOrBefore(LONG sample) const;

  // Reads sample f and decodes it onto picture (imageBytes bytes, the
  // decoder's output format `out`). An empty sample ("no change") leaves the
  // picture as it is. in: the stream's format, whose biSizeImage is set to
  // the sample's size; buffer: grows to the largest sample read.
  Result Decode(LONG f, ScreenDecoder* decoder, BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, BYTE* picture,
                std::uint64_t imageBytes, std::vector<BYTE>& buffer) const;
  // Reads sample f and inflates it with the decoder (ScreenDecoderInflate)
  // without drawing it: *runs/*runsSize, valid until the next call with the
  // same decoder or buffer, hold its run stream when the result is kDecoded.
  Result Inflate(LONG f, ScreenDecoder* decoder, BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out,
                 std::uint64_t imageBytes, std::vector<BYTE>& buffer, const BYTE** runs, std::size_t* runsSize) const;

 private:
  // Reads the stored sample f into buffer: kDecoded with its size in *got,
  // kEmpty for "no change", kFailed for a read that fails or a size no
  // picture of imageBytes can have.
  Result Read(LONG f, std::uint64_t imageBytes, std::vector<BYTE>& buffer, LONG* got) const;

  PAVISTREAM m_stream = nullptr;
};
