#include "media/ScreenSampleReader.h"

#include <new>

#include "media/ScreenDecoder.h"

namespace {

// The zlib bound (zlib's own formula) of n bytes of content.
constexpr std::uint64_t ZlibBound(std::uint64_t n) { return n + (n >> 12) + (n >> 14) + (n >> 25) + 13; }

}  // namespace

bool ScreenFrameSizeIsPlausible(LONG size, std::uint64_t imageBytes) {
  return size >= 0 && static_cast<std::uint64_t>(size) <= ZlibBound(2 * imageBytes) + 64;
}

LONG ScreenSampleReader::KeyFrameAtOrBefore(LONG sample) const {
  return AVIStreamFindSample(m_stream, sample, FIND_PREV | FIND_KEY);
}

ScreenSampleReader::Result ScreenSampleReader::Decode(LONG f, ScreenDecoder* decoder, BITMAPINFOHEADER* in,
                                                      const BITMAPINFOHEADER* out, BYTE* picture,
                                                      std::uint64_t imageBytes, std::vector<BYTE>& buffer) const {
  const auto read = [&](void* data, LONG room, LONG* bytes) {
    return AVIStreamRead(m_stream, f, 1, data, room, bytes, nullptr);
  };
  LONG size = 0;
  if (FAILED(read(nullptr, 0, &size)) || size < 0) return Result::kFailed;
  if (size == 0) return Result::kEmpty;
  if (imageBytes == 0 || imageBytes > kMaxScreenPictureBytes || !ScreenFrameSizeIsPlausible(size, imageBytes))
    return Result::kFailed;
  try {
    if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Result::kFailed;
  }
  LONG got = 0;
  if (FAILED(read(buffer.data(), size, &got)) || got <= 0 || got > size) return Result::kFailed;
  in->biSizeImage = static_cast<DWORD>(got);
  if (ScreenDecoderDecompress(decoder, in, buffer.data(), out, picture) != ICERR_OK) return Result::kFailed;
  return Result::kDecoded;
}
