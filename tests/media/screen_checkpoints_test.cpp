// Jumps that start from a checkpoint must show exactly what decoding from the
// key frame shows: the picture and, at 8 bits, the colour table in force.
// The reference is a second movie file object that keeps no checkpoints and
// decodes from the key frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/WYXAviFile.h"
#include "tests/media/MediaTestSupport.h"
#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefiles;

namespace {

using Picture = std::vector<std::uint8_t>;

// A generated screen recording: key frames, 0-byte "no change" frames,
// palette changes (before the given samples) and damaged frames.
struct MovieSpec {
  int bits = 32;
  int width = 64, height = 40;
  int count = 400;
  std::set<int> keys{0};
  std::set<int> paletteChanges;
  std::set<int> damaged;
  double emptyShare = 0.15;
  std::uint32_t seed = 1;
  bool idx1 = true;  // false: the file service walks the movi list
};

void WriteMovie(const MovieSpec& m, const std::string& path) {
  std::vector<RGBQUAD> table;
  if (m.bits == 8)
    for (int i = 0; i < 256; ++i) table.push_back(RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0});
  AviWriterOptions options;
  options.writeIdx1 = m.idx1;
  AviWriter w(options);
  const int v = w.AddStream(
      AviStreamSpec::Video(SCREEN_CODEC_FOURCC, m.width, m.height, static_cast<WORD>(m.bits), 15, 1, table));
  const ScreenEncoder enc(m.width, m.height, m.bits);
  std::mt19937 random(m.seed);
  Picture previous, picture = MakeScreenPicture(m.width, m.height, m.bits, m.seed);
  for (int i = 0; i < m.count; ++i) {
    if (m.paletteChanges.count(i)) {
      std::vector<PALETTEENTRY> entries;
      for (int e = 0; e < 256; ++e)
        entries.push_back(PALETTEENTRY{static_cast<BYTE>(e * i), static_cast<BYTE>(i), static_cast<BYTE>(e), 0});
      w.AddPaletteChange(v, 0, entries);
    }
    const bool key = m.keys.count(i) != 0;
    if (m.damaged.count(i)) {
      w.AddFrame(v, std::vector<BYTE>(40, 0x5A), key);
      continue;
    }
    if (!key && random() % 1000 < m.emptyShare * 1000) {
      w.AddFrame(v, {}, false);
      continue;
    }
    previous = picture;
    ChangeScreenPicture(picture, m.width, m.height, m.bits, 0.08, m.seed * 7919 + i);
    w.AddFrame(v, key ? enc.EncodeKey(picture.data()) : enc.EncodeDelta(picture.data(), previous.data()), key);
  }
  ASSERT_TRUE(w.Write(path));
}

// What a fetch shows: nothing, or the picture with its colour table.
struct Shown {
  bool any = false;
  Picture picture;
  std::vector<BYTE> table;
  bool operator==(const Shown&) const = default;
};

Shown Fetch(WYXAviFile& f, LONG sample, LONG* last) {
  BITMAPINFOHEADER* h = nullptr;
  BYTE* bits = nullptr;
  f.GetVideoFrame(0, AVIStreamSampleToTime(f.GetVideoStream(0), sample), &h, &bits, last, false);
  Shown s;
  if (!h || !bits) return s;
  s.any = true;
  s.picture.assign(bits, bits + DibRowBytes(h->biWidth, h->biBitCount) * std::abs(h->biHeight));
  if (h->biBitCount == 8) {
    const BYTE* t = reinterpret_cast<const BYTE*>(h) + sizeof(BITMAPINFOHEADER);
    s.table.assign(t, t + 256 * sizeof(RGBQUAD));
    const BYTE* palette = reinterpret_cast<const BYTE*>(f.GetColourTable(0));
    s.table.insert(s.table.end(), palette, palette + 256 * sizeof(RGBQUAD));
  }
  return s;
}

// What the screen shows after a fetch: a fetch without a picture leaves the
// picture before it.
void ShowOn(Shown& screen, const Shown& got) {
  if (got.any) screen = got;
}

// Decodes every target from its key frame: a fresh object per fetch.
Shown Reference(const std::string& path, LONG sample) {
  WYXAviFile f;
  f.SetCheckpointOptions(0, false);
  EXPECT_TRUE(f.Open(path.c_str()));
  EXPECT_TRUE(f.OpenVideoStream(0));
  EXPECT_FALSE(f.GetCheckpointInfo(0, nullptr));
  LONG last = -1;
  return Fetch(f, sample, &last);
}

enum class Pass { None, Finished, Running };

struct Case {
  const char* what;
  MovieSpec movie;
  Pass pass;
  std::size_t budget = ScreenCheckpoints::kDefaultBudget;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The case's movie, played in order from the key frame by an object without
// checkpoints (the expectation of every fetch), and the object under test.
class ScreenCheckpointJumps : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteMovie(c.movie, m_path.str()));
    WYXAviFile in;
    in.SetCheckpointOptions(0, false);
    ASSERT_TRUE(in.Open(m_path.c_str()));
    ASSERT_TRUE(in.OpenVideoStream(0));
    LONG last = -1;
    Shown screen;
    for (int t = 0; t < c.movie.count; ++t) {
      const Shown got = Fetch(in, t, &last);
      ShowOn(screen, got);
      m_expected.push_back(screen);
      m_fetched.push_back(got.any);
    }
  }

  // Opens the object under test with the case's checkpoints.
  void OpenUnderTest() {
    const Case& c = GetParam();
    m_file.SetCheckpointOptions(c.budget, c.pass != Pass::None);
    ASSERT_TRUE(m_file.Open(m_path.c_str()));
    ASSERT_TRUE(m_file.OpenVideoStream(0));
    ASSERT_TRUE(m_file.GetCheckpointInfo(0, nullptr));
    if (c.pass == Pass::Finished) m_file.WaitForCheckpointPass(0);
  }

  // Fetches target on the object under test (again: it is the sample on
  // show) and holds what it gave to playing in order; true when it gave a
  // picture.
  bool FetchAsPlayedInOrder(LONG target, LONG* last, const std::string& context) {
    const bool again = target == *last;
    const Shown got = Fetch(m_file, target, last);
    const char* what = GetParam().what;
    // Nothing new: the sample on show again, an unchanged frame stepped
    // onto, or one that cannot be decoded.
    if (!got.any) {
      EXPECT_TRUE(again || !m_fetched[target]) << what << ": frame " << target << " " << context;
      return false;
    }
    // Whatever way the fetch came (an unchanged frame jumped onto too), it
    // shows what playing in order shows there.
    EXPECT_TRUE(got.picture == m_expected[target].picture) << what << ": picture of frame " << target << " " << context;
    EXPECT_TRUE(got.table == m_expected[target].table) << what << ": colour table of frame " << target;
    return true;
  }

  TempPath m_path{"checkpoints"};
  std::vector<Shown> m_expected;  // the screen after each frame played in order
  std::vector<bool> m_fetched;    // whether that frame's fetch gave a picture
  WYXAviFile m_file;
};

// Random targets, with stretches played in order between them so that the
// file object also offers its own pictures.
TEST_P(ScreenCheckpointJumps, ShowWhatDecodingFromTheKeyFrameShows) {
  const Case& c = GetParam();
  // Spot checks that playing in order is what a fresh decode of each target gives.
  std::mt19937 spots(c.movie.seed);
  for (int n = 0; n < 20; ++n) {
    const LONG t = static_cast<LONG>(spots() % c.movie.count);
    // A frame that cannot be decoded (damage before it) gives nothing either way.
    const Shown afresh = Reference(m_path.str(), t);
    if (afresh.any)
      ASSERT_TRUE(afresh == m_expected[t]) << c.what << ": frame " << t << " in order and afresh";
    else
      ASSERT_FALSE(m_fetched[t]) << c.what << ": frame " << t << " only in order";
  }

  ASSERT_NO_FATAL_FAILURE(OpenUnderTest());
  WYXAviFile& f = m_file;
  ScreenCheckpoints::Info info;
  std::mt19937 random(c.movie.seed + 17);
  LONG last = -1;
  int shown = 0;
  for (int step = 0; step < 150 && !HasFailure(); ++step) {
    // Without the pass, what playback offered is compressed before going
    // on, so the jumps find the same checkpoints however busy the machine
    // is; while the pass runs, half way it should have left something.
    while (f.GetCheckpointInfo(0, &info) &&
           ((c.pass == Pass::None && info.offerPending) ||
            (c.pass == Pass::Running && step == 75 && info.count == 0 && !info.passFinished)))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LONG target = static_cast<LONG>(random() % c.movie.count);
    const int played = random() % 4 == 0 ? static_cast<int>(random() % 30) : 0;
    for (int n = 0; n <= played && target < c.movie.count; ++n, ++target)
      if (FetchAsPlayedInOrder(target, &last, "after step " + std::to_string(step))) ++shown;
  }
  EXPECT_GT(shown, 100) << c.what;
  ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
  // While the pass runs, whether a jump finds a checkpoint depends on timing.
  if (c.pass != Pass::Running) {
    EXPECT_GT(info.restored, 0) << c.what << ": no jump started from a checkpoint";
  }
  EXPECT_LE(info.bytes, c.budget) << c.what;
  if (c.budget < ScreenCheckpoints::kDefaultBudget) {
    EXPECT_GT(info.interval, 8) << c.what << ": the interval should have widened";
  }
  if (c.pass == Pass::Finished) {
    EXPECT_TRUE(info.passFinished) << c.what;
  }
}

// Long jumps as the movie window makes them: decoded in slices of one frame
// to all of them (read and inflated ahead on a second thread), with a newer
// jump now and then taking the place of one under way. However they were
// cut, they end on what playing in order shows.
TEST_P(ScreenCheckpointJumps, LongJumpsInSlicesShowWhatPlayingInOrderShows) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenUnderTest());
  const auto timeOf = [&](LONG t) { return AVIStreamSampleToTime(m_file.GetVideoStream(0), t); };
  // Slices shorter and longer than what goes between the threads at once.
  const int kSlices[] = {1, 3, 15, 16, 17, 100, 1 << 30};
  std::mt19937 random(c.movie.seed + 29);
  LONG last = -1;
  for (int step = 0; step < 40 && !HasFailure(); ++step) {
    const LONG target = static_cast<LONG>(random() % c.movie.count);
    const int slice = kSlices[random() % std::size(kSlices)];
    const auto catchUp = [&](LONG t) {
      int frames = slice;
      return m_file.CatchUp(0, timeOf(t), [&] { return frames-- > 0; });
    };
    if (random() % 3 == 0) catchUp(static_cast<LONG>(random() % c.movie.count));  // replaced by the next
    int slices = 0;
    while (catchUp(target) > 0) ASSERT_LT(++slices, 100000) << c.what << ": no progress";
    FetchAsPlayedInOrder(target, &last,
                         "in slices of " + std::to_string(slice) + " after step " + std::to_string(step));
  }
}

MovieSpec Movie(int bits, std::uint32_t seed) {
  MovieSpec m;
  m.bits = bits;
  m.seed = seed;
  m.keys = {0, 250};
  if (bits == 8) m.paletteChanges = {40, 41, 133, 260, 333};
  return m;
}

MovieSpec Damaged(int bits) {
  MovieSpec m = Movie(bits, 5);
  m.damaged = {120, 300};
  m.keys = {0, 250, 301};
  return m;
}

MovieSpec Long(int bits) {
  MovieSpec m = Movie(bits, 9);
  m.count = 1500;
  m.keys = {0, 1100};
  if (bits == 8) m.paletteChanges = {7, 400, 401, 1000, 1200};
  return m;
}

const Case kCases[] = {
    {"8-bit, playback only", Movie(8, 1), Pass::None},
    {"16-bit, playback only", Movie(16, 2), Pass::None},
    {"24-bit, playback only", Movie(24, 3), Pass::None},
    {"32-bit, playback only", Movie(32, 4), Pass::None},
    {"8-bit, after the pass", Movie(8, 11), Pass::Finished},
    {"16-bit, after the pass", Movie(16, 12), Pass::Finished},
    {"24-bit, after the pass", Movie(24, 13), Pass::Finished},
    {"32-bit, after the pass", Movie(32, 14), Pass::Finished},
    {"8-bit, pass interrupted by fetches", Long(8), Pass::Running},
    {"16-bit, pass interrupted by fetches", Long(16), Pass::Running},
    {"24-bit, pass interrupted by fetches", Long(24), Pass::Running},
    {"32-bit, pass interrupted by fetches", Long(32), Pass::Running},
    {"8-bit, damaged frames, after the pass", Damaged(8), Pass::Finished},
    {"32-bit, damaged frames, playback only", Damaged(32), Pass::None},
    // Room for a handful: the interval widens and the rest is dropped.
    {"24-bit, tight budget", Long(24), Pass::Finished, 40000},
    {"8-bit, tight budget", Long(8), Pass::Finished, 12000},
};

INSTANTIATE_TEST_SUITE_P(Movies, ScreenCheckpointJumps, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(ScreenCheckpointBudget, TheIntervalWidensUntilTheCheckpointsFit) {
  TempPath path("budget");
  MovieSpec m = Long(32);
  m.emptyShare = 0;
  WriteMovie(m, path.str());
  struct {
    std::size_t budget;
  } budgets[] = {{ScreenCheckpoints::kDefaultBudget}, {200000}, {45000}};
  LONG previousInterval = 0;
  int previousCount = 1 << 30;
  for (const auto& b : budgets) {
    WYXAviFile f;
    f.SetCheckpointOptions(b.budget, true);
    ASSERT_TRUE(f.Open(path.c_str()));
    ASSERT_TRUE(f.OpenVideoStream(0));
    f.WaitForCheckpointPass(0);
    ScreenCheckpoints::Info info;
    ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
    EXPECT_LE(info.bytes, b.budget);
    EXPECT_GE(info.interval, previousInterval) << b.budget;
    EXPECT_LE(info.count, previousCount) << b.budget;
    EXPECT_GT(info.count, 0) << b.budget;
    previousInterval = info.interval;
    previousCount = info.count;
  }
  EXPECT_GT(previousInterval, 8);
}

TEST(ScreenCheckpointBudget, NoneForAllKeyFrameMoviesOrWithoutMemory) {
  TempPath path("keys");
  MovieSpec m = Movie(16, 3);
  for (int i = 0; i < m.count; ++i) m.keys.insert(i);
  m.emptyShare = 0;
  WriteMovie(m, path.str());
  WYXAviFile f;
  ASSERT_TRUE(f.Open(path.c_str()));
  ASSERT_TRUE(f.OpenVideoStream(0));
  EXPECT_FALSE(f.GetCheckpointInfo(0, nullptr));

  // No budget, or one too small beside the picture: jumps decode from the key frame.
  TempPath other("nomemory");
  WriteMovie(Movie(16, 4), other.str());
  for (std::size_t budget : {std::size_t{0}, std::size_t{64 * 40 * 2 * 4 - 1}}) {
    WYXAviFile g;
    g.SetCheckpointOptions(budget, true);
    ASSERT_TRUE(g.Open(other.c_str()));
    ASSERT_TRUE(g.OpenVideoStream(0));
    EXPECT_FALSE(g.GetCheckpointInfo(0, nullptr)) << budget;
  }
}

// The descriptors of this process open on the file at path.
int OpenDescriptorsOn(const std::string& path) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) == target) ++n;
  }
  return n;
}

// The pass reads the stream the movie file object has open: it neither
// parses the file a second time (which a close would have to wait for) nor
// reads another file put in its place meanwhile.
TEST(ScreenCheckpointPass, ReadsTheFileTheMovieHasOpen) {
  TempPath path("opened");
  TempPath other("replacement");
  const MovieSpec played = Long(24);
  MovieSpec replacement = played;
  replacement.seed = 77;
  WriteMovie(played, path.str());
  WriteMovie(replacement, other.str());
  std::vector<Shown> expected;
  {
    WYXAviFile in;
    in.SetCheckpointOptions(0, false);
    ASSERT_TRUE(in.Open(path.c_str()));
    ASSERT_TRUE(in.OpenVideoStream(0));
    LONG last = -1;
    Shown screen;
    for (int t = 0; t < played.count; ++t) {
      ShowOn(screen, Fetch(in, t, &last));
      expected.push_back(screen);
    }
  }

  WYXAviFile f;
  f.SetCheckpointOptions(ScreenCheckpoints::kDefaultBudget, true);
  ASSERT_TRUE(f.Open(path.c_str()));
  ASSERT_TRUE(f.OpenVideoStream(0));
  // Another movie under the same name before the pass gets going.
  std::filesystem::rename(other.str(), path.str() + ".new");
  std::filesystem::rename(path.str() + ".new", path.str());
  f.WaitForCheckpointPass(0);
  ScreenCheckpoints::Info info;
  ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
  ASSERT_GT(info.count, 0);

  // Jumps far from the key frames start from the pass's checkpoints.
  LONG last = -1;
  for (LONG t : {1099L, 700L, 1499L, 300L, 1050L}) {
    const Shown got = Fetch(f, t, &last);
    ASSERT_TRUE(got.any) << "frame " << t;
    EXPECT_TRUE(got.picture == expected[t].picture) << "frame " << t;
  }
  ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
  EXPECT_GT(info.restored, 0);
}

// The pass made no second open of the file.
TEST(ScreenCheckpointPass, OpensNothingOfItsOwn) {
  TempPath path("descriptors");
  WriteMovie(Long(16), path.str());
  WYXAviFile f;
  f.SetCheckpointOptions(ScreenCheckpoints::kDefaultBudget, true);
  ASSERT_TRUE(f.Open(path.c_str()));
  ASSERT_TRUE(f.OpenVideoStream(0));
  const int before = OpenDescriptorsOn(path.str());
  ASSERT_GT(before, 0);
  // Under way: it has left a checkpoint.
  ScreenCheckpoints::Info info;
  for (;;) {
    ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
    if (info.count > 0 || info.passFinished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(OpenDescriptorsOn(path.str()), before);
}

// Closing while the pass is busy on a recording without an index stops it
// where it is: the close takes a small part of what the whole pass takes.
TEST(ScreenCheckpointPass, ClosingStopsTheRunningPass) {
  TempPath path("close");
  MovieSpec m = Long(32);
  m.width = 640;
  m.height = 400;
  m.count = 3000;
  m.keys = {0};
  m.idx1 = false;
  WriteMovie(m, path.str());
  const auto whole = [&] {
    WYXAviFile f;
    EXPECT_TRUE(f.Open(path.c_str()));
    EXPECT_TRUE(f.OpenVideoStream(0));
    const auto start = std::chrono::steady_clock::now();
    f.WaitForCheckpointPass(0);
    return std::chrono::steady_clock::now() - start;
  }();
  for (int round = 0; round < 3; ++round) {
    WYXAviFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    ASSERT_TRUE(f.OpenVideoStream(0));
    LONG last = -1;
    Fetch(f, 100 + round, &last);
    ScreenCheckpoints::Info info;
    do {
      ASSERT_TRUE(f.GetCheckpointInfo(0, &info));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (info.count == 0 && !info.passFinished);
    ASSERT_FALSE(info.passFinished) << "the pass ended before the close";
    const auto start = std::chrono::steady_clock::now();
    f.Close();
    const auto closing = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(f.GetCheckpointInfo(0, nullptr));
    EXPECT_LT(closing * 4, whole) << "closing took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()
                                  << " ms of a pass of "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count() << " ms";
    RecordProperty("close_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()));
  }
}

}  // namespace
