// Reading and inflating ahead of a long catch-up on a second thread: every
// frame comes out in order exactly as one thread reading and inflating it
// alone gives it, whatever the budget, and the run streams held stay within
// the budget but for the frames under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "media/ScreenDecoder.h"
#include "media/ScreenRunsAhead.h"
#include "media/WYXAviFile.h"
#include "tests/media/MediaTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefiles;

namespace {

constexpr int kWidth = 160, kHeight = 120, kBits = 32, kCount = 300;

// Key frames of noise (the largest run streams a picture has) every 23
// frames, typing-sized deltas, "no change" samples and two damaged frames.
void WriteMovie(const std::string& path) {
  AviWriter w;
  const int v = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, kWidth, kHeight, kBits, 15));
  const ScreenEncoder enc(kWidth, kHeight, kBits);
  std::vector<std::uint8_t> picture = MakeNoisePicture(kWidth, kHeight, kBits, 1), previous;
  for (int i = 0; i < kCount; ++i) {
    if (i == 101 || i == 250) {
      w.AddFrame(v, std::vector<BYTE>(40, 0x5A), false);
    } else if (i % 23 == 0) {
      picture = MakeNoisePicture(kWidth, kHeight, kBits, i + 1);
      w.AddFrame(v, enc.EncodeKey(picture.data()), true);
    } else if (i % 3 == 0) {
      w.AddFrame(v, {}, false);
    } else {
      previous = picture;
      ChangeScreenPicture(picture, kWidth, kHeight, kBits, 0.02, i);
      w.AddFrame(v, enc.EncodeDelta(picture.data(), previous.data()), false);
    }
  }
  ASSERT_TRUE(w.Write(path));
}

struct Frame {
  ScreenSampleReader::Result result = ScreenSampleReader::Result::kFailed;
  std::vector<BYTE> runs;
  bool operator==(const Frame&) const = default;
};

class ScreenRunsAheadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WriteMovie(m_path.str()));
    m_file.SetCheckpointOptions(0, false);
    ASSERT_TRUE(m_file.Open(m_path.c_str()));
    ASSERT_TRUE(m_file.OpenVideoStream(0));
    m_reader = ScreenSampleReader(m_file.GetVideoStream(0));
    m_in = *m_file.GetVideoFormat(0);
    m_out = m_in;
    m_out.biCompression = BI_RGB;
    m_out.biSizeImage = 0;
    ASSERT_EQ(ScreenDecoderBegin(m_decoder, &m_in, &m_out), ICERR_OK);
    // What one thread reads and inflates alone.
    std::vector<BYTE> buffer;
    for (LONG f = 0; f < kCount; ++f) {
      BITMAPINFOHEADER in = m_in;
      const BYTE* runs = nullptr;
      std::size_t size = 0;
      Frame frame;
      frame.result = m_reader.Inflate(f, m_decoder, &in, &m_out, m_out.biSizeImage, buffer, &runs, &size);
      if (frame.result == ScreenSampleReader::Result::kDecoded) frame.runs.assign(runs, runs + size);
      m_largest = std::max(m_largest, frame.runs.size());
      m_expected.push_back(frame);
    }
    ASSERT_EQ(m_expected[101].result, ScreenSampleReader::Result::kFailed);
    ASSERT_EQ(m_expected[3].result, ScreenSampleReader::Result::kEmpty);
  }
  void TearDown() override { ScreenDecoderFree(m_decoder); }

  std::unique_ptr<ScreenRunsAhead> Make(std::size_t budget) {
    return std::make_unique<ScreenRunsAhead>(m_reader, m_in, m_out, m_out.biSizeImage, budget);
  }
  Frame Take(ScreenRunsAhead& ahead, LONG f) {
    const ScreenRunsAhead::Runs r = ahead.Take(f, m_decoder, m_buffer);
    Frame frame;
    frame.result = r.result;
    if (r.result == ScreenSampleReader::Result::kDecoded) frame.runs.assign(r.data, r.data + r.size);
    return frame;
  }

  TempPath m_path{"runsahead"};
  WYXAviFile m_file;
  ScreenSampleReader m_reader;
  BITMAPINFOHEADER m_in{}, m_out{};
  ScreenDecoder* m_decoder = ScreenDecoderCreate();
  std::vector<BYTE> m_buffer;
  std::vector<Frame> m_expected;
  std::size_t m_largest = 0;
};

TEST_F(ScreenRunsAheadTest, EveryFrameInOrderWithinTheBudget) {
  // None at all (only the frames needed next), less than a key frame, a
  // few key frames, and the default.
  for (std::size_t budget : {std::size_t{0}, m_largest / 2, 3 * m_largest, ScreenRunsAhead::kBudgetBytes}) {
    SCOPED_TRACE(budget);
    auto ahead = Make(budget);
    ahead->Begin(0, kCount);
    for (LONG f = 0; f < kCount; ++f) ASSERT_TRUE(Take(*ahead, f) == m_expected[f]) << "frame " << f;
    // Beyond the budget by what the two threads had under way at most.
    EXPECT_LE(ahead->PeakHeldBytes(), budget + 2 * m_largest);
  }
}

TEST_F(ScreenRunsAheadTest, StretchesGoneOnWithOrBegunAnew) {
  auto ahead = Make(ScreenRunsAhead::kBudgetBytes);
  ahead->Begin(10, 200);
  for (LONG f = 10; f < 40; ++f) ASSERT_TRUE(Take(*ahead, f) == m_expected[f]) << "frame " << f;
  // Where it left off: goes on.
  ahead->Begin(40, 200);
  for (LONG f = 40; f < 60; ++f) ASSERT_TRUE(Take(*ahead, f) == m_expected[f]) << "frame " << f;
  // Out of order, or past the end of the stretch: nothing.
  EXPECT_EQ(Take(*ahead, 70).result, ScreenSampleReader::Result::kFailed);
  EXPECT_EQ(Take(*ahead, 59).result, ScreenSampleReader::Result::kFailed);
  // Elsewhere (backward, and toward another end): begun anew.
  std::mt19937 random(3);
  for (int n = 0; n < 20; ++n) {
    const LONG from = static_cast<LONG>(random() % kCount);
    const LONG to = std::min<LONG>(kCount, from + 1 + static_cast<LONG>(random() % 120));
    SCOPED_TRACE(testing::Message() << from << " to " << to);
    ahead->Begin(from, to);
    // Some stretches are left before their end: the next Begin drops the rest.
    const LONG until = n % 2 ? to : from + (to - from) / 2;
    for (LONG f = from; f < until; ++f) ASSERT_TRUE(Take(*ahead, f) == m_expected[f]) << "frame " << f;
    if (until == to) EXPECT_EQ(Take(*ahead, to).result, ScreenSampleReader::Result::kFailed);
  }
  // Idle, then destroyed with a stretch under way.
  ahead->Begin(0, 0);
  ahead->Begin(0, kCount);
}

}  // namespace
