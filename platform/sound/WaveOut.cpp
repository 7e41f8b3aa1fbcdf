/*
 * Maps the waveOut calls onto WaveOutDevice objects held in a process-wide table keyed by small
 * integers, which are cast to HWAVEOUT and handed out as handles. waveOutOpen asks the selected
 * sound server's back end for a device, enters it in the table, then opens it. Every other call
 * looks the handle up under the table's mutex and forwards to the device through a shared_ptr, so
 * a close that erases the entry at the same time cannot destroy a device in the middle of a call.
 * Only a close that succeeds removes the entry.
 */
#include "platform/sound/WaveOut.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sound/WaveOutBackend.h"
#include "platform/sound/WaveOutDevice.h"

namespace {

constexpr UINT kHeaderBytes = 32;  // the smallest header size callers may give

struct Table {
  std::mutex mutex;
  // Handle value to device. Ids are never reused, since next only counts up.
  std::map<std::uintptr_t, std::shared_ptr<WaveOutDevice>> devices;
  // Starts at 1 so that no handle handed out is ever null.
  std::uintptr_t next = 1;
};

// Never destroyed: a device left open by its owner keeps its thread to the
// end of the process.
Table& Devices() {
  static Table* table = new Table;
  return *table;
}

// Copies the shared_ptr out under the lock, so the device stays alive for the caller even if
// waveOutClose erases the entry meanwhile. Null for an unknown handle.
std::shared_ptr<WaveOutDevice> Find(HWAVEOUT hwo) {
  Table& t = Devices();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.devices.find(reinterpret_cast<std::uintptr_t>(hwo));
  return it == t.devices.end() ? nullptr : it->second;
}

// Plain PCM is read as the bare WAVEFORMATEX and its cbSize is ignored; every other tag counts
// cbSize bytes of extra data behind the record.
std::size_t FormatBytes(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f.cbSize;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  if (!pwfx) return MMSYSERR_INVALPARAM;
  // Only device 0 exists; WAVE_MAPPER is taken as that same device.
  if (uDeviceID != WAVE_MAPPER && uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  const WaveOutBackend* pBackend = FindWaveOutBackend(SelectedSoundServer());
  std::size_t formatBytes = FormatBytes(*pwfx);
  // A query opens nothing, so it returns before phwo and the callback flags are checked.
  if (fdwOpen & WAVE_FORMAT_QUERY) return pBackend ? pBackend->Query(*pwfx, formatBytes) : MMSYSERR_NODRIVER;
  if (!phwo) return MMSYSERR_INVALPARAM;
  *phwo = nullptr;
  // Accepts both CALLBACK_FUNCTION bits (with any others) or exactly CALLBACK_NULL. For example,
  // 0x00030001 passes, but 0x00010000 is refused because it holds only part of the function mask.
  if ((fdwOpen & CALLBACK_FUNCTION) != CALLBACK_FUNCTION && fdwOpen != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (!pBackend) return MMSYSERR_NODRIVER;

  std::shared_ptr<WaveOutDevice> device = pBackend->CreateDevice();
  if (!device) return MMSYSERR_NOMEM;

  Table& t = Devices();
  std::uintptr_t id;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    id = t.next++;
  }
  HWAVEOUT hwo = reinterpret_cast<HWAVEOUT>(id);
  // By this point either both function bits are set or fdwOpen is zero. Without a function, the
  // lambda drops every notification.
  auto callback = (fdwOpen & CALLBACK_FUNCTION) ? reinterpret_cast<LPWAVECALLBACK>(dwCallback) : nullptr;
  WaveOutDevice::Notify notify = [callback, hwo, dwInstance](UINT msg, WAVEHDR* pwh) {
    if (callback) callback(hwo, msg, dwInstance, reinterpret_cast<DWORD_PTR>(pwh), 0);
  };
  // The handle is valid before the device thread can report WOM_OPEN.
  *phwo = hwo;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Entered before Open so that calls made from WOM_OPEN, which may run on the device thread
    // before Open returns, find the handle.
    t.devices[id] = device;
  }
  MMRESULT r = device->Open(*pwfx, formatBytes, std::move(notify));
  // A failed open leaves no table entry and a null handle.
  if (r != MMSYSERR_NOERROR) {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.devices.erase(id);
    *phwo = nullptr;
  }
  return r;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  if (!device) return MMSYSERR_INVALHANDLE;
  MMRESULT r = device->Close();
  // A failed close, such as WAVERR_STILLPLAYING, keeps the handle valid so the caller can reset
  // and close again.
  if (r == MMSYSERR_NOERROR) {
    Table& t = Devices();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.devices.erase(reinterpret_cast<std::uintptr_t>(hwo));
  }
  return r;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!pwh || cbwh < kHeaderBytes) return MMSYSERR_INVALPARAM;
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Prepare(pwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!pwh || cbwh < kHeaderBytes) return MMSYSERR_INVALPARAM;
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Unprepare(pwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!pwh || cbwh < kHeaderBytes) return MMSYSERR_INVALPARAM;
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Write(pwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, UINT cbmmt) {
  if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<WaveOutDevice> device = Find(hwo);
  return device ? device->GetPosition(*pmmt) : MMSYSERR_INVALHANDLE;
}
