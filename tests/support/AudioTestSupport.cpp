/*
 * Builds the sound fixtures used by the engine tests: a counting 16-bit sample pattern, readers
 * for raw recordings, and AVI movies that carry that pattern, plus two helpers that drive the
 * sound server from outside the process. PrivateSoundSink loads a null sink through pactl, points
 * PULSE_SINK at it for streams opened afterwards, and on destruction restores the earlier
 * PULSE_SINK and unloads the module. MonitorRecorder forks parec on that sink's monitor, writing
 * into a file. Bytes() re-reads the file size on each call, so Running() and the constructor's
 * wait both depend on the file growing.
 */
#include "tests/support/AudioTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tools/moviewriter/AviWriter.h"
#include "tools/moviewriter/ScreenEncoder.h"

std::vector<std::int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Samples are read low byte first; an odd trailing byte is dropped, and a file that cannot be
  // opened yields no bytes and so no samples.
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::vector<BYTE> CountingPcm16(std::size_t samples, std::size_t first) {
  std::vector<BYTE> out(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    // Taking the index mod 32768 keeps every value non-negative when it is read back as int16,
    // e.g. index 32770 is written as 2.
    const auto v = static_cast<std::uint16_t>((first + i) % 32768);
    out[2 * i] = static_cast<BYTE>(v & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(v >> 8);
  }
  return out;
}

std::string WriteSoundMovie(const std::string& path, int ms, DWORD rate, std::size_t chunkSamples, bool withVideo) {
  AviWriter writer;
  int video = -1;
  if (withVideo) video = writer.AddStream(AviStreamSpec::Video(SCREEN_CODEC_FOURCC, 32, 24, 16, 15));
  const int sound = writer.AddStream(AviStreamSpec::Pcm(1, rate, 16));
  // The product is done in long long so ms * rate cannot overflow int; 1500 ms at 22050 Hz gives
  // 33075 samples.
  const std::size_t total = static_cast<std::size_t>(static_cast<long long>(ms) * rate / 1000);
  const std::vector<BYTE> pcm = CountingPcm16(total);
  ScreenEncoder encoder(32, 24, 16);
  std::vector<BYTE> picture(encoder.ImageBytes(), 0x22);
  const int frames = ms * 15 / 1000;
  int frame = 0;
  for (std::size_t at = 0; at < total; at += chunkSamples) {
    const std::size_t n = std::min(chunkSamples, total - at);
    writer.AddSound(sound, std::span<const BYTE>(pcm.data() + at * 2, n * 2));
    if (video >= 0) {
      // Frames up to the time the sound has reached.
      while (frame < frames && static_cast<long long>(frame) * rate < static_cast<long long>(at + n) * 15) {
        // Changing the first byte makes each key frame's picture differ from the one before it.
        picture[0] = static_cast<BYTE>(frame);
        writer.AddFrame(video, encoder.EncodeKey(picture.data()), true);
        ++frame;
      }
    }
  }
  writer.Write(path);
  return path;
}

namespace {

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

PrivateSoundSink::PrivateSoundSink() {
  if (!std::getenv("QUORVIX_TEST_SOUND_SINK")) return;
  // The pid keeps sink names apart across processes, and the serial keeps them apart within one
  // process.
  static std::atomic<int> serial{0};
  const std::string name = "quorvix_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  m_module =
      Run("pactl load-module module-null-sink sink_name=" + name + " rate=22050 channels=1 format=s16le 2>/dev/null");
  // Empty or non-numeric output counts as failure, leaving name() empty; the empty case is checked
  // separately because find_first_not_of finds nothing in an empty string.
  if (m_module.empty() || m_module.find_first_not_of("0123456789") != std::string::npos) {
    m_module.clear();
    return;
  }
  m_name = name;
  if (const char* old = std::getenv("PULSE_SINK")) {
    m_hadSink = true;
    m_savedSink = old;
  }
  // libpulse (and ALSA's pulse plugin through it) opens new streams here.
  setenv("PULSE_SINK", m_name.c_str(), 1);
}

PrivateSoundSink::~PrivateSoundSink() {
  if (m_module.empty()) return;
  if (m_hadSink)
    setenv("PULSE_SINK", m_savedSink.c_str(), 1);
  else
    unsetenv("PULSE_SINK");
  Run("pactl unload-module " + m_module + " 2>/dev/null");
}

MonitorRecorder::MonitorRecorder(const std::string& sink, const std::string& file) : m_file(file) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string device = sink + ".monitor";
    execlp("parec", "parec", "-d", device.c_str(), "--format=s16le", "--rate=22050", "--channels=1", "--raw",
           "--latency-msec=100", file.c_str(), static_cast<char*>(nullptr));
    // If exec fails, the child leaves at once and never returns into the test code.
    _exit(127);
  }
  m_pid = pid;
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // When fork failed, m_pid is not positive and there is no wait; otherwise this polls for up to
  // 10 s until parec has written something.
  while (m_pid > 0 && Bytes() == 0 && std::chrono::steady_clock::now() < by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

MonitorRecorder::~MonitorRecorder() { Stop(); }

bool MonitorRecorder::Running() const { return m_pid > 0 && Bytes() > 0; }

std::size_t MonitorRecorder::Bytes() const {
  std::ifstream f(m_file, std::ios::binary | std::ios::ate);
  return f ? static_cast<std::size_t>(f.tellg()) : 0;
}

void MonitorRecorder::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGINT);
  waitpid(m_pid, nullptr, 0);
  // Resetting the pid makes Stop idempotent, so an explicit Stop followed by the destructor
  // signals and reaps the child only once.
  m_pid = -1;
}
