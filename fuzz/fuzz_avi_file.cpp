// Whole movie files through the movie file object: open, stream formats,
// frame fetches (in order, jumps, key frames only) and their conversion for
// the display (colour tables, bit fields), palette updates and sound reads;
// and the file service's index as the probe tool lists it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/DibConvert.h"
#include "media/WYXAviFile.h"
#include "platform/base/MessageBox.h"

namespace {

class Silent : public MessageBoxPresenter {
 public:
  int Present(const std::string&, unsigned) override { return IDOK; }
};

const std::string& InputPath() {
  static const std::string path = "/tmp/quorvix-fuzz-avi-" + std::to_string(::getpid()) + ".avi";
  return path;
}

constexpr long long kLargestConvertedPixels = 1 << 22;

void FetchFrames(WYXAviFile& f) {
  for (int i = 0; i < f.GetVideoStreamCount(); ++i) {
    if (!f.OpenVideoStream(i)) continue;
    const LONG end = f.GetVideoEndTime(i);
    const LONG after = end < 0x7FFFFFFF ? end + 1 : end;
    const LONG times[] = {0, end / 3, end / 3 + 1, end, end / 2, 0, after, -5};
    LONG last = -1;
    for (LONG t : times) {
      BITMAPINFOHEADER* h = nullptr;
      BYTE* bits = nullptr;
      f.GetVideoFrame(i, t, &h, &bits, &last, false);
      // Pictures up to a few megapixels are converted: the conversion's
      // bounds do not depend on the size, and a huge picture converted at
      // every fetch would spend the run's time on copying.
      if (h && bits && static_cast<long long>(h->biWidth) * std::llabs(h->biHeight) <= kLargestConvertedPixels) {
        // Convert the picture the way the window does: the table only as far as the format stores it.
        const std::size_t stored = static_cast<std::size_t>(std::max<LONG>(f.GetVideoFormatSize(i), 40));
        const QImage image = DibConvert::ToImage(DibView{h, stored, bits});
        volatile QRgb sink = image.isNull() ? 0 : image.pixel(0, 0);
        (void)sink;
      }
    }
    last = 0;
    for (LONG t : {end, end / 4, end / 2}) {
      BITMAPINFOHEADER* h = nullptr;
      BYTE* bits = nullptr;
      f.GetVideoFrame(i, t, &h, &bits, &last, true);
    }
    (void)f.GetColourTable(i);
    f.CloseVideoStream(i);
    // The stored first sample as a bitmap of the stream's own format, as if a
    // decoder handed it over unchanged: every header, table and mask the file holds.
    PAVISTREAM s = f.GetVideoStream(i);
    LONG bytes = 0;
    if (AVIStreamRead(s, AVIStreamStart(s), 1, nullptr, 0, &bytes, nullptr) == 0 && bytes > 0 && bytes <= (1 << 20)) {
      std::vector<BYTE> sample(static_cast<std::size_t>(bytes));
      if (AVIStreamRead(s, AVIStreamStart(s), 1, sample.data(), bytes, &bytes, nullptr) == 0) {
        const QImage image =
            DibConvert::ToImage(DibView{f.GetVideoFormat(i), static_cast<std::size_t>(f.GetVideoFormatSize(i)),
                                        sample.data(), static_cast<std::size_t>(bytes)});
        volatile bool shown = !image.isNull();
        (void)shown;
      }
    }
  }
}

void ReadSound(WYXAviFile& f) {
  for (int i = 0; i < f.GetAudioStreamCount(); ++i) {
    (void)f.GetAudioReadSize(i);
    LONG pos = f.AudioTimeToSample(i, 0);
    BYTE buffer[4096];
    for (int n = 0; n < 4; ++n) {
      LONG size = sizeof buffer;
      if (!f.ReadAudio(i, &pos, buffer, &size)) break;
    }
  }
}

// The index as the probe tool lists it.
void ListIndex(WYXAviFile& f) {
  for (int i = 0; i < f.GetVideoStreamCount(); ++i) {
    PAVISTREAM s = f.GetVideoStream(i);
    (void)AVIStreamIndexedByOpenDml(s);
    const LONG n = AVIStreamIndexLength(s);
    for (LONG k : std::initializer_list<LONG>{0, 1, n / 2, n - 1, n, -1}) {
      ULONGLONG offset = 0;
      DWORD bytes = 0;
      bool key = false;
      (void)AVIStreamIndexEntry(s, k, &offset, &bytes, &key);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Silent silent;
  static bool installed = (SetMessageBoxPresenter(&silent), true);
  (void)installed;
  const std::string& path = InputPath();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);

  {
    WYXAviFile f;
    if (f.Open(path.c_str())) {
      FetchFrames(f);
      ReadSound(f);
      ListIndex(f);
      f.Close();
    }
  }
  std::remove(path.c_str());
  return 0;
}
