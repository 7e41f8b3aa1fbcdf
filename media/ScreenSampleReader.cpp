/*
 * Reads one stored sample through the AVI stream and either decompresses it onto the picture or
 * only inflates it to its run stream. Both paths go through Read, which asks for the size first
 * and refuses implausible sizes before any buffer is grown.
 */
#include "media/ScreenSampleReader.h"

#include <new>

#include "media/ScreenDecoder.h"

namespace {

// The zlib bound (zlib's own formula) of n bytes of content.
constexpr std::uint64_t ZlibBound(std::uint64_t n) { return n + (n >> 12) + (n >> 14) + (n >> 25) + 13; }

}  // namespace

// For example, a picture of 1000 bytes allows 2000 bytes of content, a bound of 2013, so stored
// frames of up to 2077 bytes pass; a negative size never does.
bool ScreenFrameSizeIsPlausible(LONG size, std::uint64_t imageBytes) {
  return size >= 0 && static_cast<std::uint64_t>(size) <= ZlibBound(2 * imageBytes) + 64;
}

LONG ScreenSampleReader::KeyFrameAtOrBefore(LONG sample) const {
  return AVIStreamFindSample(m_stream, sample, FIND_PREV | FIND_KEY);
}

ScreenSampleReader::Result ScreenSampleReader::Read(LONG f, std::uint64_t imageBytes, std::vector<BYTE>& buffer,
                                                    LONG* got) const {
  const auto read = [&](void* data, LONG room, LONG* bytes) {
    return AVIStreamRead(m_stream, f, 1, data, room, bytes, nullptr);
  };
  LONG size = 0;
  // A first read with no buffer only reports the sample's size; a size of zero is the stored "no
  // change" frame.
  if (FAILED(read(nullptr, 0, &size)) || size < 0) return Result::kFailed;
  if (size == 0) return Result::kEmpty;
  if (imageBytes == 0 || imageBytes > kMaxScreenPictureBytes || !ScreenFrameSizeIsPlausible(size, imageBytes))
    return Result::kFailed;
  try {
    // The buffer only grows, so later reads reuse it.
    if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Result::kFailed;
  }
  if (FAILED(read(buffer.data(), size, got)) || *got <= 0 || *got > size) return Result::kFailed;
  return Result::kDecoded;
}

ScreenSampleReader::Result ScreenSampleReader::Decode(LONG f, ScreenDecoder* decoder, BITMAPINFOHEADER* in,
                                                      const BITMAPINFOHEADER* out, BYTE* picture,
                                                      std::uint64_t imageBytes, std::vector<BYTE>& buffer) const {
  LONG got = 0;
  const Result result = Read(f, imageBytes, buffer, &got);
  if (result != Result::kDecoded) return result;
  // The decoder takes the frame's length from biSizeImage, so it is set for each sample.
  in->biSizeImage = static_cast<DWORD>(got);
  if (ScreenDecoderDecompress(decoder, in, buffer.data(), out, picture) != ICERR_OK) return Result::kFailed;
  return Result::kDecoded;
}

ScreenSampleReader::Result ScreenSampleReader::Inflate(LONG f, ScreenDecoder* decoder, BITMAPINFOHEADER* in,
                                                       const BITMAPINFOHEADER* out, std::uint64_t imageBytes,
                                                       std::vector<BYTE>& buffer, const BYTE** runs,
                                                       std::size_t* runsSize) const {
  LONG got = 0;
  const Result result = Read(f, imageBytes, buffer, &got);
  if (result != Result::kDecoded) return result;
  in->biSizeImage = static_cast<DWORD>(got);
  // *runs may point into the decoder's inflate buffer or, for a frame stored uninflated, into
  // buffer itself.
  if (ScreenDecoderInflate(decoder, in, buffer.data(), out, runs, runsSize) != ICERR_OK) return Result::kFailed;
  return Result::kDecoded;
}
