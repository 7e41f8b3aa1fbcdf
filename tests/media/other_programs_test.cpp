// Movies as other programs write them, through the movie file object:
// without idx1 (screen codec: only the first sample is a known key frame),
// and streams whose header starts them later than the movie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "media/WYXAviFile.h"
#include "tests/media/MediaTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefiles;

namespace {

using Picture = std::vector<std::uint8_t>;

// Every movie here is 16 by 8 pixels at 24 bits, so pictures compare byte for byte with what the
// movie file object decodes.
constexpr int kW = 16, kH = 8, kBits = 24;

// Screen-codec frames 0..count-1, key frames where keys says.
std::vector<Picture> AddScreenFrames(AviWriter& w, int stream, int count, const std::set<int>& keys) {
  ScreenEncoder enc(kW, kH, kBits);
  std::vector<Picture> pictures;
  Picture p = MakeScreenPicture(kW, kH, kBits, 1);
  for (int i = 0; i < count; ++i) {
    // Frame 0 keeps the picture made from seed 1, and each later frame changes it with its own
    // seed 100 + i, so neighbouring frames differ.
    if (i > 0) ChangeScreenPicture(p, kW, kH, kBits, 0.2, 100 + i);
    pictures.push_back(p);
    // A delta is encoded against pictures[i - 1], so keys must hold 0; the flag passed to AddFrame
    // is what the writer records for the sample.
    if (keys.count(i))
      w.AddFrame(stream, enc.EncodeKey(p.data()), true);
    else
      w.AddFrame(stream, enc.EncodeDelta(p.data(), pictures[i - 1].data()), false);
  }
  return pictures;
}

// What one fetch gives: the decoded bytes, empty when nothing new is shown, and the sample the
// object now reports as shown.
struct Shown {
  Picture picture;
  LONG last;
};

Shown FetchAt(WYXAviFile& f, LONG time, LONG last, bool keyFramesOnly = false) {
  BITMAPINFOHEADER* h = nullptr;
  BYTE* bits = nullptr;
  f.GetVideoFrame(0, time, &h, &bits, &last, keyFramesOnly);
  if (!h || !bits) return {{}, last};
  // The absolute height is used, so a top-down bitmap with a negative biHeight gives the same byte
  // count.
  return {Picture(bits, bits + DibRowBytes(h->biWidth, h->biBitCount) * std::abs(h->biHeight)), last};
}

TEST(OtherPrograms, ScreenMovieWithoutIdx1DecodesJumpsFromItsFirstSample) {
  AviWriterOptions o;
  o.writeIdx1 = false;
  AviWriter w(o);
  const int v = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kW, kH, kBits, 15));
  // Samples 10 and 20 are written as key frames, but with no idx1 nothing in the file records
  // that.
  const std::vector<Picture> pictures = AddScreenFrames(w, v, 30, {0, 10, 20});
  TempPath path("noidx1");
  ASSERT_TRUE(w.Write(path.str()));
  WYXAviFile f;
  ASSERT_TRUE(f.Open(path.c_str()));
  ASSERT_TRUE(f.OpenVideoStream(0));
  EXPECT_FALSE(f.AllKeyFrames());
  PAVISTREAM s = f.GetVideoStream(0);
  // The file does not say which samples are key frames; only the first is known.
  for (LONG n : {0, 9, 10, 15, 29}) EXPECT_EQ(AVIStreamFindSample(s, n, FIND_PREV | FIND_KEY), 0) << n;
  // Each case reaches its target after a different history: 15 on a fresh object, 12 after a jump
  // back from 25, 29 after a jump forward from 3 past the key frames at 10 and 20; each must still
  // equal the picture made in order.
  struct Case {
    std::vector<int> before;
    int target;
  } cases[] = {{{}, 15}, {{25}, 12}, {{3}, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh object per case, so no decoder state carries over from the case before.
    WYXAviFile g;
    ASSERT_TRUE(g.Open(path.c_str()));
    ASSERT_TRUE(g.OpenVideoStream(0));
    LONG last = -1;
    for (int b : c.before) last = FetchAt(g, AVIStreamSampleToTime(g.GetVideoStream(0), b), last).last;
    const Shown got = FetchAt(g, AVIStreamSampleToTime(g.GetVideoStream(0), c.target), last);
    EXPECT_EQ(got.last, c.target);
    EXPECT_EQ(got.picture, pictures[c.target]);
  }
}

TEST(OtherPrograms, PicturesBeforeALaterStartShowTheFirstPicture) {
  struct Case {
    const char* name;
    bool screen;
  } cases[] = {{"screen codec", true}, {"raw pictures", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviWriter w;
    AviStreamSpec spec = c.screen ? AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kW, kH, kBits, 10)
                                  : AviStreamSpec::Video(BI_RGB, kW, kH, kBits, 10);
    spec.dwStart = 5;  // half a second late
    const int v = w.AddStream(spec);
    std::vector<Picture> pictures;
    if (c.screen) {
      pictures = AddScreenFrames(w, v, 10, {0});
    } else {
      for (int i = 0; i < 10; ++i) {
        pictures.push_back(MakeScreenPicture(kW, kH, kBits, 10 + i));
        w.AddFrame(v, pictures.back(), true);
      }
    }
    TempPath path("late");
    ASSERT_TRUE(w.Write(path.str()));
    WYXAviFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    ASSERT_TRUE(f.OpenVideoStream(0));
    // Ten samples at 10 per second, starting at sample 5, span 500 to 1500 ms, so the end is 1500.
    EXPECT_EQ(f.GetVideoEndTime(0), 1500);
    LONG last = -1;
    // Any time before the start at 500 ms gives the first picture on a fresh fetch, reported as
    // sample 5.
    for (LONG t : {0, 250, 499}) {
      const Shown first = FetchAt(f, t, -1);
      EXPECT_EQ(first.last, 5) << t;
      EXPECT_EQ(first.picture, pictures[0]) << t;
    }
    last = FetchAt(f, 0, last).last;
    EXPECT_TRUE(FetchAt(f, 300, last).picture.empty());  // still the first picture: nothing new
    // 800 ms is sample 8 in stream time, which is the fourth written picture because numbering
    // counts the five samples of the start.
    const Shown later = FetchAt(f, 800, last);
    EXPECT_EQ(later.last, 8);
    EXPECT_EQ(later.picture, pictures[3]);
    // The end time itself still gives the last picture; one millisecond past it gives nothing.
    EXPECT_EQ(FetchAt(f, 1500, -1).picture, pictures[9]);
    EXPECT_TRUE(FetchAt(f, 1501, -1).picture.empty());
  }
}

}  // namespace
