/*
 * Presents ALSA's simple mixer as a one-device mixer. Connect opens "default" on a helper thread
 * with a time limit, picks the element, records its range, channels and switch, hooks the element
 * callback and starts a watcher thread that polls the mixer's descriptors plus a wake pipe.
 * Topology describes one speakers destination with a single wave source carrying volume and an
 * optional mute; ReadValues and WriteValues translate between those controls and the element.
 * Every ALSA mixer call, from any thread, holds m_mutex; the watcher turns element events into
 * change notices, and once the card is lost reads and writes return MMSYSERR_NODRIVER.
 */
#include "platform/mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/sound/AlsaErrors.h"

namespace {

// As long as a sound server may take to answer the wave output.
constexpr auto kOpenWait = std::chrono::milliseconds(1500);

class AlsaMixerDevice : public MixerDevice {
 public:
  explicit AlsaMixerDevice(MixerChangeNotify notify) : m_notify(std::move(notify)) {}

  // The stop byte wakes the watcher through fds[0], and the watcher is joined before the pipe and
  // the mixer it polls are closed. A watcher that already ended after losing the card is simply
  // joined.
  ~AlsaMixerDevice() override {
    if (m_thread.joinable()) {
      const char stop = 1;
      (void)!write(m_wake[1], &stop, 1);
      m_thread.join();
    }
    for (int fd : m_wake)
      if (fd >= 0) close(fd);
    if (m_pMixer) snd_mixer_close(m_pMixer);
  }

  MMRESULT Connect() {
    RouteAlsaErrorsToLog();
    int err = OpenDefault(&m_pMixer);
    if (err == -ETIMEDOUT) {
      QLOG("mixer", "ALSA mixer: the default control device did not open in time; no mixer");
      return MMSYSERR_NODRIVER;
    }
    // Other errors leave in m_pMixer whatever OpenDefault handed back, which the destructor
    // closes.
    if (err < 0) {
      QLOG("mixer", "ALSA mixer: %s", snd_strerror(err));
      return MMSYSERR_NODRIVER;
    }
    // PCM wins over Master; the first one with a playback volume is taken.
    for (const char* name : {"PCM", "Master"}) {
      snd_mixer_selem_id_t* pId = nullptr;
      snd_mixer_selem_id_alloca(&pId);
      snd_mixer_selem_id_set_name(pId, name);
      snd_mixer_elem_t* pElem = snd_mixer_find_selem(m_pMixer, pId);
      if (pElem && snd_mixer_selem_has_playback_volume(pElem)) {
        m_pElem = pElem;
        m_name = name;
        break;
      }
    }
    if (!m_pElem) {
      QLOG("mixer", "ALSA mixer: neither PCM nor Master has a playback volume");
      return MMSYSERR_NODRIVER;
    }
    long lo = 0, hi = 0;
    snd_mixer_selem_get_playback_volume_range(m_pElem, &lo, &hi);
    m_min = lo;
    // A range with hi below lo is treated as empty, so the volume maximum becomes 0.
    m_max = hi < lo ? lo : hi;
    if (snd_mixer_selem_is_playback_mono(m_pElem)) {
      m_channels.push_back(SND_MIXER_SCHN_MONO);
    } else {
      // Channel ids present on the element, in id order; that order is the order of values in
      // ReadValues and WriteValues, and an element reporting none falls back to mono.
      for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c)
        if (snd_mixer_selem_has_playback_channel(m_pElem, static_cast<snd_mixer_selem_channel_id_t>(c)))
          m_channels.push_back(static_cast<snd_mixer_selem_channel_id_t>(c));
      if (m_channels.empty()) m_channels.push_back(SND_MIXER_SCHN_MONO);
    }
    m_bSwitch = snd_mixer_selem_has_playback_switch(m_pElem) != 0;
    if (pipe(m_wake) != 0) return MMSYSERR_NOMEM;
    // Lets the static OnElement find this device again.
    snd_mixer_elem_set_callback_private(m_pElem, this);
    snd_mixer_elem_set_callback(m_pElem, &AlsaMixerDevice::OnElement);
    // Started last: the watcher reads m_pMixer, m_bSwitch and m_notify, all set by now.
    m_thread = std::thread([this] { WatchEvents(); });
    pthread_setname_np(m_thread.native_handle(), kAlsaMixerThreadName);
    return MMSYSERR_NOERROR;
  }

 protected:
  MixerTopology Topology() override {
    MixerTopology t;
    t.name = "ALSA " + m_name;
    MixerLineDesc dest;
    dest.id = kMixerDestinationLineId;
    dest.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    dest.channels = static_cast<DWORD>(m_channels.size());
    dest.name = dest.shortName = "Speakers";
    MixerLineDesc wave;
    wave.id = kMixerWaveLineId;
    wave.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    wave.channels = dest.channels;
    wave.name = wave.shortName = m_name;
    MixerControlDesc volume;
    volume.id = kAlsaVolumeControlId;
    volume.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // The raw range width shifted to start at 0: a range of 0..87 gives maximum 87 and 64 steps,
    // while 0..31 gives 31 steps.
    volume.maximum = static_cast<DWORD>(m_max - m_min);
    volume.steps = static_cast<DWORD>(std::min<long>(m_max - m_min, 64));
    volume.name = volume.shortName = "Volume";
    wave.controls.push_back(volume);
    if (m_bSwitch) {
      MixerControlDesc mute;
      mute.id = kAlsaMuteControlId;
      mute.type = MIXERCONTROL_CONTROLTYPE_MUTE;
      // Uniform: one value for the whole line, which is what ReadValues returns.
      mute.flags = MIXERCONTROL_CONTROLF_UNIFORM;
      mute.maximum = 1;
      mute.name = mute.shortName = "Mute";
      wave.controls.push_back(mute);
    }
    dest.sources.push_back(std::move(wave));
    t.destinations.push_back(std::move(dest));
    return t;
  }

  MMRESULT ReadValues(DWORD controlId, std::vector<DWORD>& values) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    values.clear();
    if (m_bGone) return MMSYSERR_NODRIVER;
    if (controlId == kAlsaVolumeControlId) {
      for (snd_mixer_selem_channel_id_t c : m_channels) {
        long v = 0;
        if (snd_mixer_selem_get_playback_volume(m_pElem, c, &v) < 0) return MMSYSERR_ERROR;
        // Clamped to the range, then shifted: raw 40 in 10..90 reads as 30.
        values.push_back(static_cast<DWORD>(std::clamp(v, m_min, m_max) - m_min));
      }
      return MMSYSERR_NOERROR;
    }
    if (controlId == kAlsaMuteControlId && m_bSwitch) {
      // Muted when every channel's switch is off.
      bool bAnyOn = false;
      for (snd_mixer_selem_channel_id_t c : m_channels) {
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(m_pElem, c, &on) < 0) return MMSYSERR_ERROR;
        bAnyOn = bAnyOn || on != 0;
      }
      // 1 (muted) only when no channel's switch is on.
      values.push_back(bAnyOn ? 0 : 1);
      return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALCONTROL;
  }

  MMRESULT WriteValues(DWORD controlId, const std::vector<DWORD>& values) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGone) return MMSYSERR_NODRIVER;
    // Needs one value per entry of m_channels, in that order; each is shifted back by m_min, so 30
    // in 10..90 writes raw 40. Any other count gives MIXERR_INVALCONTROL.
    if (controlId == kAlsaVolumeControlId && values.size() == m_channels.size()) {
      for (std::size_t i = 0; i < m_channels.size(); ++i)
        if (snd_mixer_selem_set_playback_volume(m_pElem, m_channels[i], m_min + static_cast<long>(values[i])) < 0)
          return MMSYSERR_ERROR;
      return MMSYSERR_NOERROR;
    }
    // A mute value of 1 turns every channel's switch off, 0 turns them all on.
    if (controlId == kAlsaMuteControlId && m_bSwitch && values.size() == 1)
      return snd_mixer_selem_set_playback_switch_all(m_pElem, values[0] != 0 ? 0 : 1) < 0 ? MMSYSERR_ERROR
                                                                                          : MMSYSERR_NOERROR;
    return MIXERR_INVALCONTROL;
  }

 private:
  // ALSA calls this from inside snd_mixer_handle_events, which the watcher calls while holding
  // m_mutex; only value changes count.
  static int OnElement(snd_mixer_elem_t* pElem, unsigned int mask) {
    auto* self = static_cast<AlsaMixerDevice*>(snd_mixer_elem_get_callback_private(pElem));
    if (self && (mask & SND_CTL_EVENT_MASK_VALUE)) self->m_bChanged = true;
    return 0;
  }

  // Opens the simple mixer of "default", with a bounded wait: all of this
  // runs on the user-interface thread, and a plugin behind "default" may wait
  // on something else (ALSA's pulse plugin waits up to 30 s for a sound
  // server that accepted and stopped answering). An open that takes too
  // long is left to finish on its own thread, which then closes what it got.
  static int OpenDefault(snd_mixer_t** ppMixer) {
    // Kept alive by shared_ptr on both sides, so the helper thread may outlive this call.
    struct Pending {
      std::mutex mutex;
      std::condition_variable done;
      bool bDone = false;
      bool bAbandoned = false;
      snd_mixer_t* pMixer = nullptr;
      int err = 0;
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending] {
      snd_mixer_t* pMixer = nullptr;
      int err = snd_mixer_open(&pMixer, 0);
      if (err >= 0) err = snd_mixer_attach(pMixer, "default");
      if (err >= 0) err = snd_mixer_selem_register(pMixer, nullptr, nullptr);
      if (err >= 0) err = snd_mixer_load(pMixer);
      std::unique_lock<std::mutex> lock(pending->mutex);
      // The waiter sets bAbandoned under this same mutex, so exactly one side owns the mixer:
      // either the caller takes it, or the helper closes it here.
      if (pending->bAbandoned) {
        lock.unlock();
        if (pMixer) snd_mixer_close(pMixer);
        return;
      }
      pending->pMixer = pMixer;
      pending->err = err;
      pending->bDone = true;
      pending->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->done.wait_for(lock, kOpenWait, [&] { return pending->bDone; })) {
      pending->bAbandoned = true;
      return -ETIMEDOUT;
    }
    *ppMixer = pending->pMixer;
    return pending->err;
  }

  // The device's own thread: waits for the mixer's descriptors or the stop
  // byte; a value event tells every handle that both controls may have moved.
  // A card that went away (unplugged, its driver unloaded) leaves its
  // descriptors reporting an error for good, so every later poll would return
  // at once: the thread stops watching and the device reads as closed.
  void WatchEvents() {
    for (;;) {
      std::vector<pollfd> fds;
      int n = 0;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted anew on each pass under the lock; slot 0 is kept for the wake pipe, and a
        // negative count is taken as 0.
        n = std::max(snd_mixer_poll_descriptors_count(m_pMixer), 0);
        fds.resize(static_cast<std::size_t>(n) + 1);
        if (n > 0) n = std::max(snd_mixer_poll_descriptors(m_pMixer, fds.data() + 1, static_cast<unsigned>(n)), 0);
      }
      // Shrinks the array to the descriptors actually filled.
      fds.resize(static_cast<std::size_t>(n) + 1);
      fds[0] = pollfd{m_wake[0], POLLIN, 0};
      // No time-out; EINTR just polls again, and any other error loses the card.
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        LoseCard("waiting for its events failed", std::strerror(err));
        return;
      }
      // The stop byte ends the watcher without marking the card gone.
      if (fds[0].revents) return;
      const char* pWhy = nullptr;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 1; i <= n && !pWhy; ++i)
          if (fds[static_cast<std::size_t>(i)].revents & (POLLERR | POLLNVAL | POLLHUP)) pWhy = "its descriptors fail";
        unsigned short revents = 0;
        if (!pWhy && n > 0 &&
            snd_mixer_poll_descriptors_revents(m_pMixer, fds.data() + 1, static_cast<unsigned>(n), &revents) >= 0 &&
            (revents & (POLLERR | POLLNVAL | POLLHUP)))
          pWhy = "it reports an error";
        // Cleared before handle_events, so only this pass's events cause notices.
        m_bChanged = false;
        if (!pWhy && snd_mixer_handle_events(m_pMixer) < 0) pWhy = "its events cannot be read";
      }
      if (pWhy) {
        LoseCard(pWhy, nullptr);
        return;
      }
      // Notices go out after the lock is released, because a listener that reads the values back
      // through ReadValues would otherwise block on m_mutex.
      if (m_bChanged && m_notify) {
        m_notify(kAlsaVolumeControlId);
        if (m_bSwitch) m_notify(kAlsaMuteControlId);
      }
    }
  }

  // From the watcher: the card is no more; every handle hears that its
  // controls changed, and reading them now fails.
  void LoseCard(const char* pWhy, const char* pDetail) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Taken under the lock, so a read or write in progress finishes first and any later one
      // returns MMSYSERR_NODRIVER.
      m_bGone = true;
    }
    QLOG("mixer", "ALSA mixer: %s%s%s; the card is taken as gone", pWhy, pDetail ? ": " : "", pDetail ? pDetail : "");
    // Both ids are sent, so listeners read again and learn that the device is gone.
    if (m_notify) {
      m_notify(kAlsaVolumeControlId);
      if (m_bSwitch) m_notify(kAlsaMuteControlId);
    }
  }

  MixerChangeNotify m_notify;
  snd_mixer_t* m_pMixer = nullptr;
  snd_mixer_elem_t* m_pElem = nullptr;
  std::string m_name;
  long m_min = 0;
  long m_max = 0;
  bool m_bSwitch = false;
  std::vector<snd_mixer_selem_channel_id_t> m_channels;
  std::mutex m_mutex;       // every call into the ALSA mixer
  bool m_bChanged = false;  // set by OnElement under m_mutex
  bool m_bGone = false;     // under m_mutex: the card went away, nothing is read or written
  // Wake pipe: the watcher polls [0] and the destructor writes to [1]; both stay -1 when the pipe
  // was never opened.
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

}  // namespace

const MixerBackend& AlsaMixerBackend() {
  static const OneDeviceMixerBackend<AlsaMixerDevice> backend;
  return backend;
}
