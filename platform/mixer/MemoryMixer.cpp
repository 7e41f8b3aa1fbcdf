/*
 * Keeps mixer devices in process memory for tests: SelectMemoryMixer numbers their ids, stores
 * them and installs a backend under SoundServer::Null. Each opened MemoryDevice registers as a
 * listener for its device index and reads and writes the shared g_devices under g_mutex, while
 * result fields on devices and controls make chosen calls fail before the normal path. Successful
 * writes are counted in g_writes and announced to every listener on the same device, and so are
 * changes made through SetMemoryMixerValues.
 */
#include "platform/mixer/MemoryMixer.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/mixer/MixerBackend.h"
#include "platform/sound/SoundServer.h"

namespace {

std::recursive_mutex g_mutex;
std::vector<MemoryMixerDevice> g_devices;
// Successful WriteValues calls per (device index, control id); cleared by each SelectMemoryMixer.
// Changes made through SetMemoryMixerValues are not counted.
std::map<std::pair<UINT, DWORD>, int> g_writes;
struct Listener {
  UINT device;
  const void* pOwner;
  MixerChangeNotify notify;
};
// One entry per open MemoryDevice, removed by its destructor; MemoryMixerOpenCount returns its
// size.
std::vector<Listener> g_listeners;

// Goes destination by destination, each one's own controls before those of its sources; the first
// matching id wins, and *ppLine gets the line that owns it.
MemoryMixerControl* FindControl(MemoryMixerDevice& d, DWORD id, const MemoryMixerLine** ppLine) {
  for (MemoryMixerLine& dest : d.destinations) {
    for (MemoryMixerControl& c : dest.controls)
      if (c.id == id) return *ppLine = &dest, &c;
    for (MemoryMixerLine& src : dest.sources)
      for (MemoryMixerControl& c : src.controls)
        if (c.id == id) return *ppLine = &src, &c;
  }
  return nullptr;
}

void Tell(UINT device, DWORD controlId) {
  // Callbacks are copied and called only after the lock is released, so one that closes a device,
  // and so erases from g_listeners, does not disturb this loop.
  std::vector<MixerChangeNotify> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const Listener& l : g_listeners)
      if (l.device == device) targets.push_back(l.notify);
  }
  for (const MixerChangeNotify& n : targets) n(controlId);
}

// Recurses through the sources; every control is named "Control".
MixerLineDesc Describe(const MemoryMixerLine& line) {
  MixerLineDesc out;
  out.id = line.id;
  out.componentType = line.componentType;
  out.channels = line.channels;
  out.name = out.shortName = line.name;
  for (const MemoryMixerControl& c : line.controls) {
    MixerControlDesc cd;
    cd.id = c.id;
    cd.type = c.type;
    cd.flags = c.flags;
    cd.items = c.items;
    cd.minimum = c.minimum;
    cd.maximum = c.maximum;
    cd.steps = c.steps;
    cd.name = cd.shortName = "Control";
    out.controls.push_back(cd);
  }
  for (const MemoryMixerLine& s : line.sources) out.sources.push_back(Describe(s));
  return out;
}

class MemoryDevice : public MixerDevice {
 public:
  MemoryDevice(UINT index, MixerChangeNotify notify) : m_index(index) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Keyed by this, so the destructor removes exactly this device's entry.
    g_listeners.push_back({index, this, std::move(notify)});
  }
  ~MemoryDevice() override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::erase_if(g_listeners, [this](const Listener& l) { return l.pOwner == this; });
  }

  MMRESULT GetDevCaps(MIXERCAPS& caps) override {
    // A nonzero capsResult replaces the normal answer; 0 falls through.
    if (MMRESULT r = Device().capsResult) return r;
    return MixerDevice::GetDevCaps(caps);
  }
  MMRESULT GetLineInfo(MIXERLINE& line, DWORD query) override {
    const MemoryMixerDevice d = Device();
    // Works on a copy from Device(), so the lock is not held here; failedDestinations and
    // failedSources only affect their own kind of query.
    if (query == MIXER_GETLINEINFOF_DESTINATION && std::find(d.failedDestinations.begin(), d.failedDestinations.end(),
                                                             line.dwDestination) != d.failedDestinations.end())
      return MMSYSERR_ERROR;
    if (query == MIXER_GETLINEINFOF_SOURCE &&
        std::find(d.failedSources.begin(), d.failedSources.end(), std::make_pair(line.dwDestination, line.dwSource)) !=
            d.failedSources.end())
      return MMSYSERR_ERROR;
    return MixerDevice::GetLineInfo(line, query);
  }
  MMRESULT GetLineControls(MIXERLINECONTROLS& controls, DWORD query) override {
    if (MMRESULT r = Device().lineControlsResult) return r;
    return MixerDevice::GetLineControls(controls, query);
  }

 protected:
  MixerTopology Topology() override {
    const MemoryMixerDevice d = Device();
    MixerTopology t;
    t.name = d.name;
    for (const MemoryMixerLine& dest : d.destinations) t.destinations.push_back(Describe(dest));
    return t;
  }

  MMRESULT ReadValues(DWORD controlId, std::vector<DWORD>& values) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The index can run past g_devices after a later SelectMemoryMixer with fewer devices.
    if (m_index >= g_devices.size()) return MMSYSERR_NODRIVER;
    const MemoryMixerLine* pLine = nullptr;
    const MemoryMixerControl* pControl = FindControl(g_devices[m_index], controlId, &pLine);
    if (!pControl) return MIXERR_INVALCONTROL;
    if (pControl->readResult) return pControl->readResult;
    values = pControl->values;
    // The result is sized channels × items whatever was stored: a uniform control has one channel,
    // and a line with 0 channels counts as 1. A stored {5} for a two-channel, non-uniform,
    // single-item control reads as {5, 0}.
    const std::size_t channels =
        (pControl->flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(pLine->channels, 1);
    const std::size_t items =
        (pControl->flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? std::max<DWORD>(pControl->items, 1) : 1;
    values.resize(channels * items);
    return MMSYSERR_NOERROR;
  }

  MMRESULT WriteValues(DWORD controlId, const std::vector<DWORD>& values) override {
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      if (m_index >= g_devices.size()) return MMSYSERR_NODRIVER;
      const MemoryMixerLine* pLine = nullptr;
      MemoryMixerControl* pControl = FindControl(g_devices[m_index], controlId, &pLine);
      if (!pControl) return MIXERR_INVALCONTROL;
      if (pControl->writeResult) return pControl->writeResult;
      // Stored as given, with no resizing; listeners are told after the lock is released.
      pControl->values = values;
      ++g_writes[{m_index, controlId}];
    }
    Tell(m_index, controlId);
    return MMSYSERR_NOERROR;
  }

 private:
  MemoryMixerDevice Device() const {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // An out-of-range index yields a default-constructed MemoryMixerDevice.
    return m_index < g_devices.size() ? g_devices[m_index] : MemoryMixerDevice();
  }
  UINT m_index;
};

class MemoryBackend : public MixerBackend {
 public:
  UINT DeviceCount() const override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return static_cast<UINT>(g_devices.size());
  }
  MMRESULT Open(UINT id, MixerChangeNotify notify, std::unique_ptr<MixerDevice>& device) const override {
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      if (id >= g_devices.size()) return MMSYSERR_BADDEVICEID;
      // A nonzero openResult refuses the open before any device or listener exists.
      if (g_devices[id].openResult) return g_devices[id].openResult;
    }
    device = std::make_unique<MemoryDevice>(id, std::move(notify));
    return MMSYSERR_NOERROR;
  }
};

// Fills only ids left at 0: destination di gets kMixerDestinationLineId + di and source si under
// it gets (di << 16) + si, so destination 1, source 2 is 0x10002. Controls count up from 100
// across all devices in order, each destination's controls before those of its sources.
void Number(std::vector<MemoryMixerDevice>& devices) {
  DWORD next = 100;
  for (MemoryMixerDevice& d : devices)
    for (DWORD di = 0; di < d.destinations.size(); ++di) {
      MemoryMixerLine& dest = d.destinations[di];
      if (dest.id == 0) dest.id = kMixerDestinationLineId + di;
      for (MemoryMixerControl& c : dest.controls)
        if (c.id == 0) c.id = next++;
      for (DWORD si = 0; si < dest.sources.size(); ++si) {
        MemoryMixerLine& src = dest.sources[si];
        if (src.id == 0) src.id = (di << 16) + si;
        for (MemoryMixerControl& c : src.controls)
          if (c.id == 0) c.id = next++;
      }
    }
}

}  // namespace

void SelectMemoryMixer(std::vector<MemoryMixerDevice> devices) {
  // Never destroyed: devices left open keep pointing at it.
  static const MemoryBackend* backend = new MemoryBackend;
  // The ids are numbered before the list is published, so no reader sees them unnumbered.
  Number(devices);
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_devices = std::move(devices);
    // Open devices keep their listeners and indices and now see the new list.
    g_writes.clear();
  }
  RegisterMixerBackend(SoundServer::Null, backend);
  SelectSoundServer(SoundServer::Null);
}

MemoryMixerDevice GetMemoryMixerDevice(UINT device) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return device < g_devices.size() ? g_devices[device] : MemoryMixerDevice();
}

std::vector<DWORD> MemoryMixerValues(UINT device, DWORD controlId) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (device >= g_devices.size()) return {};
  const MemoryMixerLine* pLine = nullptr;
  const MemoryMixerControl* pControl = FindControl(g_devices[device], controlId, &pLine);
  return pControl ? pControl->values : std::vector<DWORD>();
}

// Stands for a change made from outside: the values are stored and announced to listeners but not
// counted; unknown devices or controls are ignored.
void SetMemoryMixerValues(UINT device, DWORD controlId, const std::vector<DWORD>& values) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (device >= g_devices.size()) return;
    const MemoryMixerLine* pLine = nullptr;
    MemoryMixerControl* pControl = FindControl(g_devices[device], controlId, &pLine);
    if (!pControl) return;
    pControl->values = values;
  }
  Tell(device, controlId);
}

int MemoryMixerWriteCount(UINT device, DWORD controlId) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const auto it = g_writes.find({device, controlId});
  return it == g_writes.end() ? 0 : it->second;
}

int MemoryMixerOpenCount() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return static_cast<int>(g_listeners.size());
}
