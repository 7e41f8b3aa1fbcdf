// quorvix-probe: what the player's media code makes of a movie file.
//
//   quorvix-probe FILE                      streams, index and key-frame facts
//   quorvix-probe --samples FILE            one line per video sample of stream 0:
//                                           sample, time (ms), bytes, 1 for a key frame
//   quorvix-probe --index FILE              the file service's index of video stream 0:
//                                           sample, data offset, bytes, key
//   quorvix-probe --frame MS --out PNG FILE the picture shown at MS, as PNG
//
// Errors go to standard error and give exit status 1 (2 for bad usage).
// A sample the file service cannot size prints -1 bytes. With QUORVIX_LOG=1
// the media code's diagnostic log says on standard error why a file is
// refused, as it does in the player.
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/DibConvert.h"
#include "media/WYXAviFile.h"
#include "platform/avi/AviFile.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: quorvix-probe [--samples | --index | --frame MS --out PICTURE.png] FILE\n");
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "quorvix-probe: %s\n", text.c_str());
  return 1;
}

std::string FourCC(DWORD v) {
  if (v == 0) return "0";
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

LONG EndTime(PAVISTREAM s) { return AVIStreamSampleToTime(s, AVIStreamStart(s) + AVIStreamLength(s)); }

// A file over 1 GiB whose streams the file service indexed through their
// OpenDML indexes: what a movie that large needs to play to its end.
bool LargeFileIndexActive(const WYXAviFile& f, const char* path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size <= kOneGiB) return false;
  bool any = false;
  for (int i = 0; i < f.GetVideoStreamCount(); ++i) any = any || AVIStreamIndexedByOpenDml(f.GetVideoStream(i));
  for (int i = 0; i < f.GetAudioStreamCount(); ++i) any = any || AVIStreamIndexedByOpenDml(f.GetAudioStream(i));
  return any;
}

int PrintStreams(WYXAviFile& f, const char* path) {
  std::printf("file: %s\n", path);
  std::printf("video streams: %d\naudio streams: %d\n", f.GetVideoStreamCount(), f.GetAudioStreamCount());
  std::printf("all key frames: %s\n", f.AllKeyFrames() ? "yes" : "no");
  std::printf("opendml index: %s\n", LargeFileIndexActive(f, path) ? "active" : "inactive");
  for (int i = 0; i < f.GetVideoStreamCount(); ++i) {
    const AVISTREAMINFOA* si = f.GetVideoStreamInfo(i);
    const BITMAPINFOHEADER* h = f.GetVideoFormat(i);
    PAVISTREAM s = f.GetVideoStream(i);
    std::printf(
        "video %d: type %s handler %s compression %s width %d height %d bits %u planes %u format %d bytes "
        "scale %u rate %u start %d length %d end %d ms decoder %s\n",
        i, FourCC(si->fccType).c_str(), FourCC(si->fccHandler).c_str(), FourCC(h->biCompression).c_str(), h->biWidth,
        h->biHeight, h->biBitCount, h->biPlanes, f.GetVideoFormatSize(i), si->dwScale, si->dwRate, AVIStreamStart(s),
        AVIStreamLength(s), EndTime(s), f.HasBuiltInDecoder(i) ? "built-in" : "platform");
  }
  for (int i = 0; i < f.GetAudioStreamCount(); ++i) {
    const AVISTREAMINFOA* si = f.GetAudioStreamInfo(i);
    const WAVEFORMATEX* w = f.GetAudioFormat(i);
    PAVISTREAM s = f.GetAudioStream(i);
    std::printf(
        "audio %d: type %s handler %s tag %u channels %u samples/s %u bytes/s %u block %u bits %u extra %u "
        "scale %u rate %u start %d length %d end %d ms\n",
        i, FourCC(si->fccType).c_str(), FourCC(si->fccHandler).c_str(), w->wFormatTag, w->nChannels, w->nSamplesPerSec,
        w->nAvgBytesPerSec, w->nBlockAlign, w->wBitsPerSample, w->cbSize, si->dwScale, si->dwRate, AVIStreamStart(s),
        AVIStreamLength(s), f.GetAudioEndTime(i));
  }
  return 0;
}

int PrintSamples(WYXAviFile& f) {
  if (f.GetVideoStreamCount() == 0) return Fail("no video stream");
  PAVISTREAM s = f.GetVideoStream(0);
  std::printf("# sample time_ms bytes key\n");
  const LONG start = AVIStreamStart(s);
  const LONG end = start + AVIStreamLength(s);
  for (LONG n = start; n < end; ++n) {
    LONG bytes = -1;
    if (AVIStreamRead(s, n, 1, nullptr, 0, &bytes, nullptr) != 0) bytes = -1;
    const bool key = AVIStreamFindSample(s, n, FIND_PREV | FIND_KEY) == n;
    std::printf("%d %d %d %d\n", n, AVIStreamSampleToTime(s, n), bytes, key ? 1 : 0);
  }
  return 0;
}

int PrintIndex(WYXAviFile& f) {
  if (f.GetVideoStreamCount() == 0) return Fail("no video stream");
  PAVISTREAM s = f.GetVideoStream(0);
  std::printf("# sample offset bytes key\n");
  const LONG n = AVIStreamIndexLength(s);
  for (LONG k = 0; k < n; ++k) {
    ULONGLONG offset = 0;
    DWORD bytes = 0;
    bool key = false;
    if (!AVIStreamIndexEntry(s, k, &offset, &bytes, &key)) break;
    std::printf("%d %llu %u %d\n", k, static_cast<unsigned long long>(offset), bytes, key ? 1 : 0);
  }
  return 0;
}

int WriteFrame(WYXAviFile& f, const char* msText, const char* outPath) {
  char* endp = nullptr;
  const long ms = std::strtol(msText, &endp, 10);
  if (!*msText || *endp || ms < 0 || ms > 0x7FFFFFFF) return Fail(std::string("bad time: ") + msText);
  if (f.GetVideoStreamCount() == 0) return Fail("no video stream");
  if (!f.OpenVideoStream(0)) return Fail("the video stream cannot be decoded");
  const LONG end = f.GetVideoEndTime(0);
  if (ms > end) return Fail("time " + std::to_string(ms) + " ms is past the end (" + std::to_string(end) + " ms)");
  PAVISTREAM s = f.GetVideoStream(0);
  LONG d = AVIStreamTimeToSample(s, static_cast<LONG>(ms == end ? end - 1 : ms));
  // A stored frame of 0 bytes changes nothing: the window keeps showing the
  // picture of the last frame before it that has data.
  const LONG first = AVIStreamStart(s);
  while (d > first) {
    if (f.GetVideoSampleSize(0, d) != 0) break;
    --d;
  }
  BITMAPINFOHEADER* h = nullptr;
  BYTE* bits = nullptr;
  LONG last = -1;
  f.GetVideoFrame(0, AVIStreamSampleToTime(s, d), &h, &bits, &last, false);
  if (!h) return Fail("no picture at " + std::to_string(ms) + " ms");
  // As the window draws it: the colour table only as far as the format stores it.
  const std::size_t stored =
      static_cast<std::size_t>(std::max<LONG>(f.GetVideoFormatSize(0), sizeof(BITMAPINFOHEADER)));
  const QImage image = DibConvert::ToImage(DibView{h, stored, bits});
  if (image.isNull()) return Fail("unsupported picture format");
  f.CloseVideoStream(0);
  if (!image.save(QString::fromLocal8Bit(outPath), "PNG")) return Fail(std::string("cannot write ") + outPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kStreams, kSamples, kIndex, kFrame } mode = kStreams;
  const char* ms = nullptr;
  const char* out = nullptr;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--samples") {
      mode = kSamples;
    } else if (a == "--index") {
      mode = kIndex;
    } else if (a == "--frame" && i + 1 < argc) {
      mode = kFrame;
      ms = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (!path || (mode == kFrame && !out)) return Usage();

  // Open shows its reasons through the message-box helper, which writes to
  // standard error when no window system is installed.
  WYXAviFile file;
  if (!file.Open(path)) return 1;
  switch (mode) {
    case kStreams: return PrintStreams(file, path);
    case kSamples: return PrintSamples(file);
    case kIndex: return PrintIndex(file);
    case kFrame: return WriteFrame(file, ms, out);
  }
  return 1;
}
