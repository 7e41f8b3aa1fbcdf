// quorvix-probe on our own fixtures (ffmpeg-made files: tests/process/probe_ffmpeg.sh).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/media/MediaTestSupport.h"
#include "tools/moviewriter/OpenDmlWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"
#include "tools/moviewriter/ScreenPictures.h"

using namespace moviefiles;

namespace {

// Exit code of the probe tool, -1 when it could not run or did not exit normally, and its standard
// output.
struct ProbeRun {
  int status;
  std::string out;
};

// The build tree: from the environment, else two levels above this test
// program (build/tests/media_tests).
std::string BinaryDir() {
  if (const char* dir = std::getenv("QUORVIX_BINARY_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

ProbeRun Probe(const std::string& args) {
  // Standard error goes to /dev/null, so out holds only what the tool prints on standard output.
  const std::string cmd = BinaryDir() + "/tools/probe/quorvix-probe " + args + " 2>/dev/null";
  ProbeRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Six 24-bit frames, key frames 0 and 4, frame 3 stored empty.
void WriteScreenMovie(AviWriter& w, const std::string& path) {
  ScreenEncoder enc(16, 8, 24);
  const int v = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 8, 24, 15));
  std::vector<std::uint8_t> p = MakeScreenPicture(16, 8, 24, 3), prev;
  for (int i = 0; i < 6; ++i) {
    // prev is taken before the change, so each delta encodes against the frame before; at frame 4
    // that is frame 2's picture, since the empty frame 3 changes nothing.
    prev = p;
    if (i == 3) {
      // Frame 3 is an empty chunk, not marked as a key frame, and the picture stays as it was.
      w.AddFrame(v, {}, false);
      continue;
    }
    if (i > 0) ChangeScreenPicture(p, 16, 8, 24, 0.3, 10 + i);
    const bool key = i == 0 || i == 4;
    w.AddFrame(v, key ? enc.EncodeKey(p.data()) : enc.EncodeDelta(p.data(), prev.data()), key);
  }
  ASSERT_TRUE(w.Write(path));
}

}  // namespace

TEST(ProbeTool, StreamsSamplesAndFramesOfAScreenMovie) {
  TempPath movie("probe");
  AviWriter w;
  WriteScreenMovie(w, movie.str());

  const ProbeRun streams = Probe(movie.str());
  ASSERT_EQ(streams.status, 0);
  EXPECT_NE(streams.out.find("video 0: type vids handler wyxc compression wyxc width 16 height 8 bits 24"),
            std::string::npos)
      << streams.out;
  // Six samples at 15 per second end at 6 * 1000 / 15 = 400 ms.
  EXPECT_NE(streams.out.find("length 6 end 400 ms decoder built-in"), std::string::npos) << streams.out;
  EXPECT_NE(streams.out.find("all key frames: no"), std::string::npos);
  EXPECT_NE(streams.out.find("opendml index: inactive"), std::string::npos);

  const ProbeRun samples = Probe("--samples " + movie.str());
  ASSERT_EQ(samples.status, 0);
  std::istringstream lines(samples.out);
  std::string line;
  std::getline(lines, line);
  // rfind('#', 0) is 0 only when the first line is a header starting with '#'.
  EXPECT_EQ(line.rfind('#', 0), 0u);
  std::vector<const AviWrittenChunk*> frames;
  for (const AviWrittenChunk& c : w.Chunks())
    if (c.stream == 0) frames.push_back(&c);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    ASSERT_TRUE(std::getline(lines, line));
    // Adding 7 before dividing by 15 rounds to the nearest millisecond: sample 1 gives 1007 / 15 =
    // 67, sample 2 gives 2007 / 15 = 133.
    const int time = static_cast<int>((k * 1000 + 7) / 15);
    // The expected key column is the flag the writer put in idx1 for that chunk, and the bytes
    // column is the chunk size it wrote.
    const int key = (frames[k]->idx1Flags & AVIIF_KEYFRAME) ? 1 : 0;
    EXPECT_EQ(line, std::to_string(k) + " " + std::to_string(time) + " " + std::to_string(frames[k]->size) + " " +
                        std::to_string(key));
  }
  EXPECT_FALSE(std::getline(lines, line));

  // Frame 3 is empty: the picture shown is frame 2's.
  TempPath png2("f2"), png3("f3"), png4("f4"), pngEnd("end");
  // At 15 per second, 140 ms falls in sample 2, 210 ms in the empty sample 3 and 270 ms in sample
  // 4; 400 ms, the end time, is still accepted.
  ASSERT_EQ(Probe("--frame 140 --out " + png2.str() + " " + movie.str()).status, 0);
  ASSERT_EQ(Probe("--frame 210 --out " + png3.str() + " " + movie.str()).status, 0);
  ASSERT_EQ(Probe("--frame 270 --out " + png4.str() + " " + movie.str()).status, 0);
  ASSERT_EQ(Probe("--frame 400 --out " + pngEnd.str() + " " + movie.str()).status, 0);
  // Bytes 1 to 3 of a PNG signature spell PNG.
  EXPECT_EQ(ReadAll(png2.str()).substr(1, 3), "PNG");
  EXPECT_EQ(ReadAll(png2.str()), ReadAll(png3.str()));
  EXPECT_NE(ReadAll(png2.str()), ReadAll(png4.str()));

  // One millisecond past the end, a --frame without --out and a missing file must each make the
  // tool fail.
  EXPECT_NE(Probe("--frame 401 --out " + png2.str() + " " + movie.str()).status, 0);
  EXPECT_NE(Probe("--frame 100 " + movie.str()).status, 0);  // no --out
  EXPECT_NE(Probe(movie.str() + ".missing").status, 0);
}

TEST(ProbeTool, SamplesOfALargeMovieComeFromTheIndex) {
  TempPath movie("probe-large");
  OpenDmlWriter w;
  const int v = w.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 16, 8, 24, 15));
  w.AddFrame(v, Bytes(20, 1), true);
  // A gap of 1 << 30 bytes follows the first sample and the third sample goes into a new part, so
  // the samples have to come from the OpenDML index the probe reports active.
  w.AddHole(1u << 30);
  w.AddFrame(v, Bytes(21, 1), false);
  w.BeginPart();
  w.AddFrame(v, Bytes(22, 1), true);
  ASSERT_TRUE(w.Write(movie.str()));
  EXPECT_NE(Probe(movie.str()).out.find("opendml index: active"), std::string::npos);
  EXPECT_EQ(Probe("--samples " + movie.str()).out, "# sample time_ms bytes key\n0 0 20 1\n1 67 21 0\n2 133 22 1\n");
  const ProbeRun index = Probe("--index " + movie.str());
  // The index line gives the sample's data offset: the chunk's header offset plus the 8 bytes of
  // its RIFF chunk header.
  EXPECT_NE(index.out.find("\n2 " + std::to_string(w.Chunks().back().headerOffset + 8) + " 22 1\n"), std::string::npos)
      << index.out;
}

namespace {

// Standard error of a probe run, with or without the diagnostic log.
std::string ProbeErrors(const std::string& args, bool log) {
  // QUORVIX_LOG is set to 1 or removed from the environment; 2>&1 before >/dev/null sends standard
  // error into the pipe and discards standard output.
  const std::string cmd = std::string(log ? "QUORVIX_LOG=1 " : "env -u QUORVIX_LOG ") + BinaryDir() +
                          "/tools/probe/quorvix-probe " + args + " 2>&1 >/dev/null";
  std::string err;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return err;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
  pclose(p);
  return err;
}

// A line counts as log output when it begins with one of the four layer prefixes.
bool HasLogLine(const std::string& err) {
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line))
    for (const char* prefix : {"media: ", "platform: ", "audio: ", "engine: "})
      if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

// Why a movie does not play, on standard error with QUORVIX_LOG=1 only.
TEST(ProbeTool, TheDiagnosticLogSaysWhyAMovieDoesNotPlay) {
  TempPath notAvi("not-avi"), noCodec("no-codec"), png("frame");
  {
    std::ofstream out(notAvi.str(), std::ios::binary);
    out << "plain text, no movie";
  }
  AviWriter unknown;
  // A movie whose FourCC no decoder handles, so fetching frame 0 must fail with a log line naming
  // it.
  const int v = unknown.AddStream(AviStreamSpec::Video(MakeFourCC('Q', 'Q', 'Z', 'Z'), 16, 8, 24, 15));
  unknown.AddFrame(v, Bytes(30, 1));
  ASSERT_TRUE(unknown.Write(noCodec.str()));

  // The first two cases open the same file and expect a line from each layer that refuses it; the
  // missing file is reported by the platform layer with the system error text.
  const struct Case {
    std::string args;
    std::string line;  // expected with the log on
  } cases[] = {
      {notAvi.str(), "platform: " + notAvi.str() + " refused (0x80044066): not a RIFF file\n"},
      {notAvi.str(), "media: cannot open " + notAvi.str() + ": the AVI file service refused it (0x80044066)\n"},
      {notAvi.str() + ".missing", "platform: cannot open " + notAvi.str() + ".missing: No such file or directory\n"},
      {"--frame 0 --out " + png.str() + " " + noCodec.str(), "media: no decoder for video FourCC QQZZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string on = ProbeErrors(c.args, true);
    EXPECT_NE(on.find(c.line), std::string::npos) << on;
    const std::string off = ProbeErrors(c.args, false);
    // Without the variable, no line with a log prefix may appear on standard error.
    EXPECT_FALSE(HasLogLine(off)) << off;
  }
}
