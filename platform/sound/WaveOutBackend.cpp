#include "platform/sound/WaveOutBackend.h"

#include <array>
#include <atomic>

#include "platform/sound/AlsaWaveOut.h"
#include "platform/sound/PulseWaveOut.h"

namespace {

// -1: the default choice, worked out when first asked.
constexpr int kDefaultServer = -1;
std::atomic<int> g_server{kDefaultServer};

// Indexed by SoundServer. A new sound server adds its built-in back end here.
std::array<std::atomic<const WaveOutBackend*>, kSoundServerCount>& Backends() {
  static std::array<std::atomic<const WaveOutBackend*>, kSoundServerCount> table{
      &AlsaWaveOutBackend(),   // SoundServer::Alsa
      nullptr,                 // SoundServer::Null: registered by the test support
      &PulseWaveOutBackend(),  // SoundServer::Pulse
  };
  return table;
}

std::size_t IndexOf(SoundServer server) { return static_cast<std::size_t>(server); }

}  // namespace

void SelectSoundServer(SoundServer server) { g_server = static_cast<int>(server); }
void SelectDefaultSoundServer() { g_server = kDefaultServer; }
SoundServer SelectedSoundServer() {
  const int server = g_server;
  if (server != kDefaultServer) return static_cast<SoundServer>(server);
  return SoundServerAnswers() ? SoundServer::Pulse : SoundServer::Alsa;
}

bool SoundServerAnswers() {
  static const bool answers = PulseWaveOut::ServerAnswers();
  return answers;
}

void RegisterWaveOutBackend(SoundServer server, const WaveOutBackend* pBackend) {
  if (IndexOf(server) < Backends().size()) Backends()[IndexOf(server)] = pBackend;
}

const WaveOutBackend* FindWaveOutBackend(SoundServer server) {
  return IndexOf(server) < Backends().size() ? Backends()[IndexOf(server)].load() : nullptr;
}
