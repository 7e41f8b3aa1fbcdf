/*
 * Implements the winmm-style mixer calls on top of the selected sound server's mixer back end.
 * mixerOpen hands out numbers as handles, each mapped in g_handles to an OpenHandle. All handles
 * on the same back end and device number share one SharedDevice; g_devices holds only weak
 * pointers to it, so the device is reused while any handle keeps it and closes with the last one.
 * The query calls resolve their object through DeviceFor, either to an open handle's device or to
 * a device opened for that call alone, and then pass the request on. Device change callbacks reach
 * Broadcast, which posts to the windows of every handle on that device. g_mutex guards both maps
 * and the handle counter.
 */
#include "platform/mixer/Mixer.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/Log.h"
#include "platform/mixer/MixerBackend.h"

namespace {

// One device of one back end, shared by every handle open on it.
struct SharedDevice {
  // Together with id, forms the g_devices key.
  const MixerBackend* pBackend = nullptr;
  // The device number within that back end, which mixerGetID reports for a handle.
  UINT id = 0;
  // Owns the open device, so the device closes when the last SharedDevice reference is released.
  std::unique_ptr<MixerDevice> device;
};

// One entry per successful mixerOpen.
struct OpenHandle {
  std::shared_ptr<SharedDevice> shared;
  // Null unless mixerOpen got CALLBACK_WINDOW; Broadcast skips handles without a window.
  MixerCallbackWindow* pWindow = nullptr;
};

std::mutex g_mutex;
std::map<std::uintptr_t, OpenHandle> g_handles;
// Entries are never erased here: an expired weak pointer stays until the same key is opened again
// and overwritten.
std::map<std::pair<const MixerBackend*, UINT>, std::weak_ptr<SharedDevice>> g_devices;
// Handles are numbers no device number reaches, so mixerGetDevCaps can tell them apart.
std::uintptr_t g_nextHandle = 0x4D580000;

// Looked up on every call, so switching sound servers redirects later device-number calls, while
// open handles keep the back end stored in their SharedDevice.
const MixerBackend* Selected() { return FindMixerBackend(SelectedSoundServer()); }

// Tells every handle open on the device about a changed control. Holding the
// lock keeps a closing handle from being posted to once its close returned.
void Broadcast(const SharedDevice* pShared, DWORD controlId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The key is the handle number, and it is posted back as the HMIXER so a receiver with several
  // handles can tell which one the message came from.
  for (const auto& [value, open] : g_handles)
    if (open.shared.get() == pShared && open.pWindow)
      open.pWindow->PostMixerMessage(MM_MIXM_CONTROL_CHANGE, reinterpret_cast<HMIXER>(value), controlId);
}

// The device behind an open handle, or one opened for this call alone when
// the object is a device number.
MMRESULT DeviceFor(HMIXEROBJ obj, bool bHandle, std::shared_ptr<SharedDevice>& out) {
  if (bHandle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(obj));
    if (it == g_handles.end()) return MMSYSERR_INVALHANDLE;
    out = it->second.shared;
    return MMSYSERR_NOERROR;
  }
  const MixerBackend* pBackend = Selected();
  if (!pBackend) return MMSYSERR_NODRIVER;
  // For a device number, the pointer value is the number itself; device 1 arrives as the pointer
  // value 1.
  const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(obj));
  if (id >= pBackend->DeviceCount()) return MMSYSERR_BADDEVICEID;
  // This device is entered in neither map, so it closes once the caller drops out at the end of
  // its call.
  auto shared = std::make_shared<SharedDevice>();
  shared->pBackend = pBackend;
  shared->id = id;
  // On failure, out is left as it was.
  if (MMRESULT r = pBackend->Open(id, MixerChangeNotify(), shared->device)) return r;
  out = std::move(shared);
  return MMSYSERR_NOERROR;
}

}  // namespace

UINT mixerGetNumDevs() {
  const MixerBackend* pBackend = Selected();
  return pBackend ? pBackend->DeviceCount() : 0;
}

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen) {
  // Cleared first, so the caller reads null after any failure below.
  if (phmx) *phmx = nullptr;
  const MixerBackend* pBackend = Selected();
  if (!pBackend) return MMSYSERR_NODRIVER;
  if (uMxId >= pBackend->DeviceCount()) return MMSYSERR_BADDEVICEID;
  if (phmx == nullptr) return MMSYSERR_INVALPARAM;
  auto* pWindow = (fdwOpen & CALLBACK_WINDOW) ? reinterpret_cast<MixerCallbackWindow*>(dwCallback) : nullptr;

  std::shared_ptr<SharedDevice> shared;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // operator[] inserts an empty weak_ptr for a new key; locking it yields null, just as for an
    // expired entry.
    shared = g_devices[{pBackend, uMxId}].lock();
  }
  // The device opens without g_mutex held, because its change callback runs Broadcast, which takes
  // that lock.
  if (!shared) {
    shared = std::make_shared<SharedDevice>();
    shared->pBackend = pBackend;
    shared->id = uMxId;
    // The callback captures only the address, which is all Broadcast compares against each
    // handle's shared pointer.
    const SharedDevice* pShared = shared.get();
    const MMRESULT r = pBackend->Open(
        uMxId, [pShared](DWORD controlId) { Broadcast(pShared, controlId); }, shared->device);
    if (r != MMSYSERR_NOERROR) {
      QLOG("mixer", "device %u did not open (result %u)", uMxId, r);
      return r;
    }
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // Stored on every open, which also revives an expired entry for the next mixerOpen of this
  // number.
  g_devices[{pBackend, uMxId}] = shared;
  // Handle numbers only count upward and are never given out twice.
  const std::uintptr_t value = g_nextHandle++;
  g_handles[value] = OpenHandle{shared, pWindow};
  *phmx = reinterpret_cast<HMIXER>(value);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
  // Declared before the lock guard, so it is destroyed after the guard; when this was the last
  // handle, the device's destructor runs with g_mutex released.
  std::shared_ptr<SharedDevice> last;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(hmx));
  if (it == g_handles.end()) return MMSYSERR_INVALHANDLE;
  last = std::move(it->second.shared);
  g_handles.erase(it);
  // The device closes with its last handle, outside the lock: its own thread
  // may be waiting for the lock to report a change.
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId) {
  if (!puMxId) return MMSYSERR_INVALPARAM;
  // Without the flag, the object is a device number and is only checked against the selected back
  // end's count.
  if (!(fdwId & MIXER_OBJECTF_HANDLE)) {
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(hmxobj));
    if (id >= mixerGetNumDevs()) return MMSYSERR_BADDEVICEID;
    *puMxId = id;
    return MMSYSERR_NOERROR;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(hmxobj));
  if (it == g_handles.end()) return MMSYSERR_INVALHANDLE;
  *puMxId = it->second.shared->id;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCaps(UINT_PTR uMxId, MIXERCAPS* pmxcaps, UINT cbmxcaps) {
  if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
  // A value counts as a handle only while it is open; any other value, including a closed
  // handle's, is taken as a device number.
  bool bHandle = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    bHandle = g_handles.count(uMxId) != 0;
  }
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(reinterpret_cast<HMIXEROBJ>(uMxId), bHandle, shared)) return r;
  return shared->device->GetDevCaps(*pmxcaps);
}

MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, MIXERLINE* pmxl, DWORD fdwInfo) {
  if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwInfo & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  // Only the query bits are passed on; the object flag has already been used to choose the device.
  return shared->device->GetLineInfo(*pmxl, fdwInfo & MIXER_GETLINEINFOF_QUERYMASK);
}

MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLS* pmxlc, DWORD fdwControls) {
  if (!pmxlc || pmxlc->cbStruct < sizeof(MIXERLINECONTROLS)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwControls & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  return shared->device->GetLineControls(*pmxlc, fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK);
}

MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  if (!pmxcd) return MMSYSERR_INVALPARAM;
  if ((fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwDetails & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  return shared->device->GetControlDetails(*pmxcd);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  if (!pmxcd) return MMSYSERR_INVALPARAM;
  if ((fdwDetails & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwDetails & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  return shared->device->SetControlDetails(*pmxcd);
}

MMRESULT mixerSaveControlValue(HMIXEROBJ hmxobj, DWORD dwControlID, MIXERSAVEDVALUE* pSaved, DWORD fdwSave) {
  if (!pSaved) return MMSYSERR_INVALPARAM;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwSave & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  *pSaved = MIXERSAVEDVALUE();
  pSaved->dwControlID = dwControlID;
  return shared->device->SaveValue(*pSaved);
}

MMRESULT mixerRestoreControlValue(HMIXEROBJ hmxobj, const MIXERSAVEDVALUE* pSaved, DWORD fdwRestore) {
  if (!pSaved) return MMSYSERR_INVALPARAM;
  std::shared_ptr<SharedDevice> shared;
  if (MMRESULT r = DeviceFor(hmxobj, (fdwRestore & MIXER_OBJECTF_HANDLE) != 0, shared)) return r;
  return shared->device->RestoreValue(*pSaved);
}
