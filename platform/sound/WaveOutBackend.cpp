#include "platform/sound/WaveOutBackend.h"

#include <atomic>

#include "platform/base/BackendTable.h"
#include "platform/sound/AlsaWaveOut.h"
#include "platform/sound/PulseWaveOut.h"

namespace {

// -1: the default choice, worked out when first asked.
constexpr int kDefaultServer = -1;
std::atomic<int> g_server{kDefaultServer};

using WaveOutBackends = BackendTable<WaveOutBackend, SoundServer, kSoundServerCount>;

// Indexed by SoundServer. A new sound server adds its built-in back end here.
WaveOutBackends& Backends() {
  static WaveOutBackends table({
      &AlsaWaveOutBackend(),   // SoundServer::Alsa
      nullptr,                 // SoundServer::Null: registered by the test support
      &PulseWaveOutBackend(),  // SoundServer::Pulse
  });
  return table;
}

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
  Backends().Register(server, pBackend);
}

const WaveOutBackend* FindWaveOutBackend(SoundServer server) { return Backends().Find(server); }
