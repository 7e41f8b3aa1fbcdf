#include "platform/mixer/PulseMixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"
#include "platform/sound/PulseMainLoop.h"

namespace {

// The volume range is the server's 0 .. 100 %; louder settings read as 100 %.
constexpr DWORD kVolumeMax = PA_VOLUME_NORM;
// Slider steps of 1024 units, so the top step is exactly 100 %.
constexpr DWORD kVolumeSteps = 64;

using Clock = std::chrono::steady_clock;
// Every wait for the server is bounded, as the wave output's are: all of them
// run on the user-interface thread, and a server that accepted the connection
// and then stopped answering would otherwise hold it for libpulse's own
// 30 seconds per request. A local server answers in a few milliseconds.
constexpr auto kConnectWait = std::chrono::milliseconds(1500);
constexpr auto kOperationWait = std::chrono::milliseconds(1000);

// The default output as last read from the server.
struct SinkState {
  bool bKnown = false;
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  pa_channel_map map{};
  pa_cvolume volume{};
  bool bMute = false;
};

class PulseMixerDevice : public MixerDevice {
 public:
  explicit PulseMixerDevice(MixerChangeNotify notify) : m_notify(std::move(notify)) {}
  ~PulseMixerDevice() override { Disconnect(); }

  MMRESULT Connect() {
    m_pLoop = pa_threaded_mainloop_new();
    if (!m_pLoop) return MMSYSERR_NOMEM;
    m_pContext = pa_context_new(pa_threaded_mainloop_get_api(m_pLoop), "Quorvix mixer");
    if (!m_pContext) return MMSYSERR_NOMEM;
    pa_context_set_state_callback(m_pContext, &PulseMixerDevice::OnState, this);
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      QLOG("mixer", "PulseAudio: %s", pa_strerror(pa_context_errno(m_pContext)));
      return MMSYSERR_NODRIVER;
    }
    pa_threaded_mainloop_lock(m_pLoop);
    if (pa_threaded_mainloop_start(m_pLoop) < 0) {
      pa_threaded_mainloop_unlock(m_pLoop);
      return MMSYSERR_NODRIVER;
    }
    m_bStarted = true;
    const bool bAnswered = WaitLocked(m_pLoop, kConnectWait, [this] {
      const pa_context_state_t s = pa_context_get_state(m_pContext);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (pa_context_get_state(m_pContext) != PA_CONTEXT_READY) {
      pa_threaded_mainloop_unlock(m_pLoop);
      if (bAnswered)
        QLOG("mixer", "PulseAudio: no connection: %s", pa_strerror(pa_context_errno(m_pContext)));
      else
        QLOG("mixer", "PulseAudio: the server accepted but did not answer; no mixer");
      return MMSYSERR_NODRIVER;
    }
    pa_context_set_subscribe_callback(m_pContext, &PulseMixerDevice::OnEvent, this);
    m_bResult = false;
    const bool bSubscribed = Finish(pa_context_subscribe(
        m_pContext, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
        &PulseMixerDevice::OnSuccess, this));
    // The first reading, before anyone asks.
    m_bInitialRead = true;
    Refresh();
    const bool bRead = bSubscribed && WaitLocked(m_pLoop, kOperationWait, [this] {
                         return !m_bInitialRead || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext));
                       });
    m_bInitialRead = false;
    pa_threaded_mainloop_unlock(m_pLoop);
    if (!bRead) {
      QLOG("mixer", "PulseAudio: the server did not say what its default output is; no mixer");
      return MMSYSERR_NODRIVER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sink.bKnown) {
      QLOG("mixer", "PulseAudio: the server has no default output");
      return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT SaveValue(MIXERSAVEDVALUE& saved) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sink.bKnown || m_bLost) return MMSYSERR_NODRIVER;
    if (saved.dwControlID == kPulseMuteControlId)
      saved.dwValue = m_sink.bMute ? 1 : 0;
    else if (saved.dwControlID == kPulseVolumeControlId)
      saved.dwValue = pa_cvolume_max(&m_sink.volume);  // above 100 % as well
    else
      return MIXERR_INVALCONTROL;
    saved.target = m_sink.name;
    return MMSYSERR_NOERROR;
  }

  // By the output's name: the default may be another output by now, and the
  // one read from may be gone (the server then refuses, and nothing is
  // written anywhere).
  MMRESULT RestoreValue(const MIXERSAVEDVALUE& saved) override {
    if (saved.dwControlID != kPulseMuteControlId && saved.dwControlID != kPulseVolumeControlId)
      return MIXERR_INVALCONTROL;
    if (saved.target.empty()) return MIXERR_INVALLINE;
    if (m_bLost) return MMSYSERR_NODRIVER;
    pa_threaded_mainloop_lock(m_pLoop);
    m_bResult = false;
    bool bAnswered = false;
    if (saved.dwControlID == kPulseMuteControlId) {
      bAnswered = Finish(pa_context_set_sink_mute_by_name(m_pContext, saved.target.c_str(), saved.dwValue != 0,
                                                          &PulseMixerDevice::OnSuccess, this));
    } else {
      // One channel: the server sets the output's loudest channel to it and
      // keeps the balance of the others.
      pa_cvolume volume;
      pa_cvolume_set(&volume, 1, std::min<pa_volume_t>(saved.dwValue, PA_VOLUME_MAX));
      bAnswered = Finish(pa_context_set_sink_volume_by_name(m_pContext, saved.target.c_str(), &volume,
                                                            &PulseMixerDevice::OnSuccess, this));
    }
    const bool bOk = m_bResult;
    pa_threaded_mainloop_unlock(m_pLoop);
    if (!bAnswered) return Lose("putting a value back");
    if (!bOk) {
      QLOG("mixer", "PulseAudio: output %s is gone; its value is not put back", saved.target.c_str());
      return MIXERR_INVALLINE;
    }
    return MMSYSERR_NOERROR;
  }

 protected:
  MixerTopology Topology() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    MixerTopology t;
    t.name = m_sink.description;
    MixerLineDesc dest;
    dest.id = kMixerDestinationLineId;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    dest.channels = std::max<DWORD>(m_sink.map.channels, 1);
    dest.name = m_sink.description;
    dest.shortName = m_sink.name;
    MixerLineDesc wave;
    wave.id = kMixerWaveLineId;
    wave.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    wave.channels = dest.channels;
    wave.name = "Wave";
    wave.shortName = "Wave";
    MixerControlDesc volume;
    volume.id = kPulseVolumeControlId;
    volume.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    volume.maximum = kVolumeMax;
    volume.steps = kVolumeSteps;
    volume.name = volume.shortName = "Volume";
    MixerControlDesc mute;
    mute.id = kPulseMuteControlId;
    mute.type = MIXERCONTROL_CONTROLTYPE_MUTE;
    mute.flags = MIXERCONTROL_CONTROLF_UNIFORM;
    mute.maximum = 1;
    mute.name = mute.shortName = "Mute";
    wave.controls = {volume, mute};
    dest.sources.push_back(std::move(wave));
    t.destinations.push_back(std::move(dest));
    return t;
  }

  MMRESULT ReadValues(DWORD controlId, std::vector<DWORD>& values) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sink.bKnown || m_bLost) return MMSYSERR_NODRIVER;
    values.clear();
    if (controlId == kPulseMuteControlId) {
      values.push_back(m_sink.bMute ? 1 : 0);
    } else if (controlId == kPulseVolumeControlId) {
      for (unsigned c = 0; c < std::max<unsigned>(m_sink.map.channels, 1); ++c)
        values.push_back(c < m_sink.volume.channels ? std::min<DWORD>(m_sink.volume.values[c], kVolumeMax) : 0);
    } else {
      return MIXERR_INVALCONTROL;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT WriteValues(DWORD controlId, const std::vector<DWORD>& values) override {
    SinkState sink;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      sink = m_sink;
    }
    if (!sink.bKnown || m_bLost) return MMSYSERR_NODRIVER;
    bool bOk = false, bAnswered = false;
    pa_threaded_mainloop_lock(m_pLoop);
    m_bResult = false;
    if (controlId == kPulseMuteControlId && values.size() == 1) {
      sink.bMute = values[0] != 0;
      bAnswered = Finish(
          pa_context_set_sink_mute_by_index(m_pContext, sink.index, sink.bMute, &PulseMixerDevice::OnSuccess, this));
    } else if (controlId == kPulseVolumeControlId && values.size() == sink.map.channels) {
      pa_cvolume_init(&sink.volume);
      sink.volume.channels = sink.map.channels;
      for (unsigned c = 0; c < sink.map.channels; ++c) sink.volume.values[c] = values[c];
      bAnswered = Finish(pa_context_set_sink_volume_by_index(m_pContext, sink.index, &sink.volume,
                                                             &PulseMixerDevice::OnSuccess, this));
    } else {
      pa_threaded_mainloop_unlock(m_pLoop);
      return MIXERR_INVALCONTROL;
    }
    bOk = m_bResult;
    pa_threaded_mainloop_unlock(m_pLoop);
    if (!bAnswered) return Lose("a change of the output");
    if (!bOk) {
      QLOG("mixer", "PulseAudio: a change of the output was refused");
      return MMSYSERR_ERROR;
    }
    // Known at once, so a read right after the write sees it; the server's
    // own event then finds nothing new. Every handle hears of it now.
    bool bChanged = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_sink.index == sink.index) {
        bChanged = controlId == kPulseMuteControlId ? m_sink.bMute != sink.bMute
                                                    : !pa_cvolume_equal(&m_sink.volume, &sink.volume);
        m_sink.bMute = sink.bMute;
        m_sink.volume = sink.volume;
      }
    }
    if (bChanged && m_notify) m_notify(controlId);
    return MMSYSERR_NOERROR;
  }

 private:
  void Disconnect() {
    if (m_pLoop && m_bStarted) pa_threaded_mainloop_stop(m_pLoop);
    if (m_pContext) {
      pa_context_disconnect(m_pContext);
      pa_context_unref(m_pContext);
    }
    if (m_pLoop) pa_threaded_mainloop_free(m_pLoop);
    m_pContext = nullptr;
    m_pLoop = nullptr;
  }

  // With the loop locked: waits for an operation to finish, for as long as
  // a server may take to answer. False when the server went silent (or
  // there was no operation); the operation's own callback says how it went.
  bool Finish(pa_operation* pOp) {
    if (!pOp) return false;
    const bool bDone = WaitLocked(m_pLoop, kOperationWait, [&] {
      return pa_operation_get_state(pOp) != PA_OPERATION_RUNNING ||
             !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext));
    });
    const bool bFinished = bDone && pa_operation_get_state(pOp) == PA_OPERATION_DONE;
    if (!bFinished) pa_operation_cancel(pOp);
    pa_operation_unref(pOp);
    return bFinished;
  }

  // A server that stopped answering (or the connection lost) is not waited
  // for again: the device reads as closed from now on, and every handle hears
  // that its controls changed so that it finds out.
  MMRESULT Lose(const char* pWhat) {
    if (m_bLost.exchange(true)) return MMSYSERR_NODRIVER;
    QLOG("mixer", "PulseAudio: the server did not answer %s; no mixer from now on", pWhat);
    pa_threaded_mainloop_lock(m_pLoop);
    pa_context_disconnect(m_pContext);
    pa_threaded_mainloop_unlock(m_pLoop);
    if (m_notify) {
      m_notify(kPulseVolumeControlId);
      m_notify(kPulseMuteControlId);
    }
    return MMSYSERR_NODRIVER;
  }

  // In the loop's thread (or with the loop locked): asks for the default
  // output, then for its state; OnSink takes the answer.
  void Refresh() {
    if (pa_operation* pOp = pa_context_get_server_info(m_pContext, &PulseMixerDevice::OnServer, this))
      pa_operation_unref(pOp);
  }

  static void OnState(pa_context*, void* pUser) {
    pa_threaded_mainloop_signal(static_cast<PulseMixerDevice*>(pUser)->m_pLoop, 0);
  }

  static void OnSuccess(pa_context*, int success, void* pUser) {
    auto* self = static_cast<PulseMixerDevice*>(pUser);
    self->m_bResult = success != 0;
    pa_threaded_mainloop_signal(self->m_pLoop, 0);
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* pUser) {
    auto* self = static_cast<PulseMixerDevice*>(pUser);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      self->Refresh();  // the default output may be another one now
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
      std::unique_lock<std::mutex> lock(self->m_mutex);
      const bool bOurs = index == self->m_sink.index;
      lock.unlock();
      if (bOurs) self->Refresh();
    }
  }

  static void OnServer(pa_context* pContext, const pa_server_info* pInfo, void* pUser) {
    auto* self = static_cast<PulseMixerDevice*>(pUser);
    if (!pInfo || !pInfo->default_sink_name) {
      self->FinishInitialRead();
      return;
    }
    pa_operation* pOp =
        pa_context_get_sink_info_by_name(pContext, pInfo->default_sink_name, &PulseMixerDevice::OnSink, self);
    if (pOp)
      pa_operation_unref(pOp);
    else
      self->FinishInitialRead();
  }

  static void OnSink(pa_context*, const pa_sink_info* pInfo, int eol, void* pUser) {
    auto* self = static_cast<PulseMixerDevice*>(pUser);
    if (eol != 0 || !pInfo) {
      self->FinishInitialRead();
      return;
    }
    bool bVolumeChanged = false, bMuteChanged = false;
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      SinkState& s = self->m_sink;
      const bool bSame = s.bKnown && s.index == pInfo->index;
      bVolumeChanged = !bSame || !pa_cvolume_equal(&s.volume, &pInfo->volume);
      bMuteChanged = !bSame || s.bMute != (pInfo->mute != 0);
      s.bKnown = true;
      s.index = pInfo->index;
      s.name = pInfo->name ? pInfo->name : "";
      s.description = pInfo->description ? pInfo->description : s.name;
      s.map = pInfo->channel_map;
      s.volume = pInfo->volume;
      s.bMute = pInfo->mute != 0;
    }
    if (!self->m_bInitialRead && self->m_notify) {
      if (bVolumeChanged) self->m_notify(kPulseVolumeControlId);
      if (bMuteChanged) self->m_notify(kPulseMuteControlId);
    }
    self->FinishInitialRead();
  }

  void FinishInitialRead() {
    if (!m_bInitialRead) return;
    m_bInitialRead = false;
    pa_threaded_mainloop_signal(m_pLoop, 0);
  }

  MixerChangeNotify m_notify;
  pa_threaded_mainloop* m_pLoop = nullptr;
  pa_context* m_pContext = nullptr;
  bool m_bStarted = false;
  bool m_bResult = false;       // of the last operation; with the loop locked
  bool m_bInitialRead = false;  // with the loop locked
  std::atomic<bool> m_bLost{false};
  std::mutex m_mutex;  // guards m_sink
  SinkState m_sink;
};

}  // namespace

const MixerBackend& PulseMixerBackend() {
  static const OneDeviceMixerBackend<PulseMixerDevice> backend;
  return backend;
}
