#include "platform/WaveOutBackend.h"

#include <array>
#include <atomic>

#include "platform/AlsaWaveOut.h"

namespace {

std::atomic<SoundServer> g_server{SoundServer::Alsa};

// Indexed by SoundServer. A new sound server adds its built-in back end here.
std::array<std::atomic<const WaveOutBackend*>, kSoundServerCount>& Backends() {
  static std::array<std::atomic<const WaveOutBackend*>, kSoundServerCount> table{
      &AlsaWaveOutBackend(),  // SoundServer::Alsa
      nullptr,                // SoundServer::Null: registered by the test support
  };
  return table;
}

std::size_t IndexOf(SoundServer server) { return static_cast<std::size_t>(server); }

}  // namespace

void SelectSoundServer(SoundServer server) { g_server = server; }
SoundServer SelectedSoundServer() { return g_server; }

void RegisterWaveOutBackend(SoundServer server, const WaveOutBackend* pBackend) {
  if (IndexOf(server) < Backends().size()) Backends()[IndexOf(server)] = pBackend;
}

const WaveOutBackend* FindWaveOutBackend(SoundServer server) {
  return IndexOf(server) < Backends().size() ? Backends()[IndexOf(server)].load() : nullptr;
}
