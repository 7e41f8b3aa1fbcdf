// Sound fixtures for the engine tests: PCM movies written with the fixture
// writer, and a recognisable sample pattern to check what was played.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"

// 16-bit mono samples whose value is their index (mod 32768, never repeating
// within a 1.5 s window at 22050 Hz).
std::vector<BYTE> CountingPcm16(std::size_t samples, std::size_t first = 0);

// The 16-bit little-endian samples of a raw recording (parec --raw); an
// unreadable file gives none.
std::vector<std::int16_t> ReadSamples(const std::string& path);

// Writes an AVI with one 16-bit mono PCM stream of `ms` milliseconds at
// `rate` samples per second, in chunks of `chunkSamples`, optionally with a
// 15 fps screen-codec video stream of the same length. Returns the path.
std::string WriteSoundMovie(const std::string& path, int ms, DWORD rate = 22050, std::size_t chunkSamples = 2205,
                            bool withVideo = false);

// A null sink of its own on the private sound server (22050 Hz mono s16, so
// nothing is resampled), made the default for streams this process opens
// from now on, so that tests playing at the same time do not hear each
// other. Empty name() when there is no server or pactl cannot make one.
class PrivateSoundSink {
 public:
  PrivateSoundSink();
  ~PrivateSoundSink();
  PrivateSoundSink(const PrivateSoundSink&) = delete;
  PrivateSoundSink& operator=(const PrivateSoundSink&) = delete;
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::string m_module;
  std::string m_savedSink;
  bool m_hadSink = false;
};

// parec on a sink's monitor (22050 Hz mono s16) into a file; Running() once
// the first bytes have arrived.
class MonitorRecorder {
 public:
  MonitorRecorder(const std::string& sink, const std::string& file);
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;
  bool Running() const;
  std::size_t Bytes() const;
  void Stop();

 private:
  std::string m_file;
  int m_pid = -1;
};

// Polls pred until it holds; false once ms have passed without it.
template <typename Pred>
bool WaitFor(Pred pred, int ms) {
  const auto by = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= by) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
