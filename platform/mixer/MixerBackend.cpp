/*
 * Implements the shared MixerDevice calls over a back end's topology and values, and keeps the
 * table from sound server to back end. Each call takes a fresh snapshot from Topology(), finds
 * lines and controls in it by index, id or component type, and fills the winmm records from it.
 * Control values are exchanged with ReadValues and WriteValues as one flat array, laid out channel
 * by channel with the items of each channel side by side. CheckRequest validates a request's shape
 * before any read or write. One-channel reads fold all channels into the loudest, and one-channel
 * writes spread the value to every channel after clamping. SaveValue and RestoreValue are built on
 * those same one-channel paths.
 */
#include "platform/mixer/MixerBackend.h"

#include <algorithm>
#include <cstring>

#include "platform/base/BackendTable.h"
#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/PulseMixer.h"

namespace {

// Copies UTF-8 text into a fixed field, cut before a character that would
// not fit whole.
template <std::size_t N>
void CopyName(char (&to)[N], const std::string& from) {
  // Leaves room for the terminator, then steps back while the byte at n is a continuation byte
  // (10xxxxxx). Example: "ab" followed by the two bytes C3 A9, with N = 4, gives n = 3; from[3] is
  // A9, so n becomes 2 and "ab" is copied. Text that fits whole stops the loop at n == size.
  std::size_t n = std::min(from.size(), N - 1);
  while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Sets only the placement, flags, counts and names; dwUser and Target keep whatever the caller put
// there.
void FillLine(MIXERLINE& out, const MixerLineDesc& line, DWORD dest, DWORD source, bool bSource) {
  out.dwDestination = dest;
  out.dwSource = bSource ? source : 0;
  out.dwLineID = line.id;
  // Every line is reported as active.
  out.fdwLine = MIXERLINE_LINEF_ACTIVE | (bSource ? MIXERLINE_LINEF_SOURCE : 0);
  out.dwComponentType = line.componentType;
  out.cChannels = line.channels;
  // Only destinations report connections: the number of their sources.
  out.cConnections = bSource ? 0 : static_cast<DWORD>(line.sources.size());
  out.cControls = static_cast<DWORD>(line.controls.size());
  CopyName(out.szShortName, line.shortName);
  CopyName(out.szName, line.name);
}

void FillControl(MIXERCONTROL& out, const MixerControlDesc& c) {
  // Reset the whole record, so the unused words of Bounds and Metrics read zero.
  out = MIXERCONTROL();
  out.dwControlID = c.id;
  out.dwControlType = c.type;
  out.fdwControl = c.flags;
  // cMultipleItems is reported only together with the MULTIPLE flag.
  out.cMultipleItems = (c.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.items : 0;
  CopyName(out.szShortName, c.shortName);
  CopyName(out.szName, c.name);
  // Written as unsigned; for signed controls the same bits are read through lMinimum and lMaximum.
  out.Bounds.dwMinimum = c.minimum;
  out.Bounds.dwMaximum = c.maximum;
  out.Metrics.cSteps = c.steps;
}

// Every line with its place: destination index, source index (or none).
struct LineAt {
  const MixerLineDesc* pLine;
  DWORD dest;
  DWORD source;
  bool bSource;
};

// Each destination is followed directly by its sources, so the id and component-type searches
// return the first match in that order. The pointers are valid only while t is alive.
std::vector<LineAt> AllLines(const MixerTopology& t) {
  std::vector<LineAt> out;
  for (DWORD d = 0; d < t.destinations.size(); ++d) {
    out.push_back({&t.destinations[d], d, 0, false});
    for (DWORD s = 0; s < t.destinations[d].sources.size(); ++s)
      out.push_back({&t.destinations[d].sources[s], d, s, true});
  }
  return out;
}

// When two controls share an id, the first in AllLines order wins.
bool FindControl(const MixerTopology& t, DWORD id, const MixerLineDesc** ppLine, const MixerControlDesc** ppControl) {
  for (const LineAt& at : AllLines(t))
    for (const MixerControlDesc& c : at.pLine->controls)
      if (c.id == id) {
        *ppLine = at.pLine;
        *ppControl = &c;
        return true;
      }
  return false;
}

DWORD Clamp(const MixerControlDesc& c, DWORD v) {
  switch (c.type & MIXERCONTROL_CT_UNITS_MASK) {
    // Any non-zero value becomes 1.
    case MIXERCONTROL_CT_UNITS_BOOLEAN: return v != 0 ? 1 : 0;
    case MIXERCONTROL_CT_UNITS_SIGNED:
    case MIXERCONTROL_CT_UNITS_DECIBELS: {
      // Compared as signed, so 0xFFFFFFF6 is treated as -10 against bounds that are also read as
      // signed.
      const LONG s = static_cast<LONG>(v);
      return static_cast<DWORD>(std::clamp(s, static_cast<LONG>(c.minimum), static_cast<LONG>(c.maximum)));
    }
    // Compared as unsigned; with bounds 0..65535, the value 70000 becomes 65535.
    default: return std::clamp(v, c.minimum, c.maximum);
  }
}

}  // namespace

// A UNIFORM control counts as one channel, a line reporting zero channels counts as one, and
// MULTIPLE with zero items counts as one item. Example: a MULTIPLE control with 3 items on a
// stereo line gives 2 × 3 = 6 values.
std::size_t MixerValueCount(const MixerLineDesc& line, const MixerControlDesc& control) {
  const std::size_t channels = (control.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(line.channels, 1);
  const std::size_t items = (control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? std::max<DWORD>(control.items, 1) : 1;
  return channels * items;
}

MMRESULT MixerDevice::GetDevCaps(MIXERCAPS& caps) {
  const MixerTopology t = Topology();
  caps = MIXERCAPS();
  CopyName(caps.szPname, t.name);
  caps.cDestinations = static_cast<DWORD>(t.destinations.size());
  return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::GetLineInfo(MIXERLINE& line, DWORD query) {
  const MixerTopology t = Topology();
  switch (query) {
    case MIXER_GETLINEINFOF_DESTINATION:
      // A destination index out of range yields MMSYSERR_INVALPARAM, not MIXERR_INVALLINE.
      if (line.dwDestination >= t.destinations.size()) return MMSYSERR_INVALPARAM;
      FillLine(line, t.destinations[line.dwDestination], line.dwDestination, 0, false);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE: {
      if (line.dwDestination >= t.destinations.size()) return MMSYSERR_INVALPARAM;
      const MixerLineDesc& dest = t.destinations[line.dwDestination];
      if (line.dwSource >= dest.sources.size()) return MMSYSERR_INVALPARAM;
      FillLine(line, dest.sources[line.dwSource], line.dwDestination, line.dwSource, true);
      return MMSYSERR_NOERROR;
    }
    // Both searches cover destinations and sources alike and fill the place of the first match.
    case MIXER_GETLINEINFOF_LINEID:
      for (const LineAt& at : AllLines(t))
        if (at.pLine->id == line.dwLineID) {
          FillLine(line, *at.pLine, at.dest, at.source, at.bSource);
          return MMSYSERR_NOERROR;
        }
      return MIXERR_INVALLINE;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      for (const LineAt& at : AllLines(t))
        if (at.pLine->componentType == line.dwComponentType) {
          FillLine(line, *at.pLine, at.dest, at.source, at.bSource);
          return MMSYSERR_NOERROR;
        }
      return MIXERR_INVALLINE;
    default: return MMSYSERR_INVALFLAG;
  }
}

MMRESULT MixerDevice::GetLineControls(MIXERLINECONTROLS& lc, DWORD query) {
  const MixerTopology t = Topology();
  // Every query writes at least one record, so the buffer is checked before the query type.
  if (lc.cbmxctrl < sizeof(MIXERCONTROL) || lc.pamxctrl == nullptr) return MMSYSERR_INVALPARAM;
  if (query == MIXER_GETLINECONTROLSF_ONEBYID) {
    const MixerLineDesc* pLine = nullptr;
    const MixerControlDesc* pControl = nullptr;
    if (!FindControl(t, lc.dwControlID, &pLine, &pControl)) return MIXERR_INVALCONTROL;
    // A lookup by id also tells the caller which line owns the control.
    lc.dwLineID = pLine->id;
    FillControl(lc.pamxctrl[0], *pControl);
    return MMSYSERR_NOERROR;
  }
  // The remaining queries need the line first; an unknown line id yields MIXERR_INVALLINE.
  for (const LineAt& at : AllLines(t)) {
    if (at.pLine->id != lc.dwLineID) continue;
    const std::vector<MixerControlDesc>& controls = at.pLine->controls;
    if (query == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
      if (lc.cControls != 1) return MMSYSERR_INVALPARAM;
      for (const MixerControlDesc& c : controls)
        if (c.type == lc.dwControlType) {
          FillControl(lc.pamxctrl[0], c);
          return MMSYSERR_NOERROR;
        }
      return MIXERR_INVALCONTROL;
    }
    if (query == MIXER_GETLINECONTROLSF_ALL) {
      // The caller must ask for exactly as many controls as the line has, since that many records
      // are written.
      if (lc.cControls != controls.size()) return MMSYSERR_INVALPARAM;
      for (std::size_t i = 0; i < controls.size(); ++i) FillControl(lc.pamxctrl[i], controls[i]);
      return MMSYSERR_NOERROR;
    }
    // An unknown query flag is reported only once the line has been found.
    return MMSYSERR_INVALFLAG;
  }
  return MIXERR_INVALLINE;
}

// The request's shape must match the control: one channel or all of the
// control's channels, its number of items (none for a control of one), 4-byte
// values.
namespace {

MMRESULT CheckRequest(const MixerTopology& t, const MIXERCONTROLDETAILS& d, const MixerLineDesc** ppLine,
                      const MixerControlDesc** ppControl, std::size_t* pChannels, std::size_t* pItems) {
  if (d.cbStruct < sizeof(MIXERCONTROLDETAILS) || d.cbDetails != sizeof(DWORD) || d.paDetails == nullptr)
    return MMSYSERR_INVALPARAM;
  if (!FindControl(t, d.dwControlID, ppLine, ppControl)) return MIXERR_INVALCONTROL;
  const bool bMultiple = ((*ppControl)->flags & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
  const std::size_t items = bMultiple ? std::max<DWORD>((*ppControl)->items, 1) : 1;
  // The channel count is derived from the value count. A UNIFORM control on a stereo line gives 1
  // channel; otherwise it gives 2.
  const std::size_t channels = MixerValueCount(**ppLine, **ppControl) / items;
  // A MULTIPLE control needs cMultipleItems equal to its item count; any other control needs 0.
  if (bMultiple ? d.cMultipleItems != items : d.cMultipleItems != 0) return MMSYSERR_INVALPARAM;
  // The request must name one channel or all of them; on a stereo control, 1 or 2 pass and 3
  // fails.
  if (d.cChannels != 1 && d.cChannels != channels) return MMSYSERR_INVALPARAM;
  *pChannels = channels;
  *pItems = items;
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT MixerDevice::GetControlDetails(MIXERCONTROLDETAILS& d) {
  const MixerTopology t = Topology();
  const MixerLineDesc* pLine = nullptr;
  const MixerControlDesc* pControl = nullptr;
  std::size_t channels = 0, items = 0;
  if (MMRESULT r = CheckRequest(t, d, &pLine, &pControl, &channels, &items)) return r;
  std::vector<DWORD> values;
  if (MMRESULT r = ReadValues(d.dwControlID, values)) return r;
  // A back end returning the wrong number of values fails the read rather than leaving part of the
  // buffer unfilled.
  if (values.size() != channels * items) return MMSYSERR_ERROR;
  auto* out = static_cast<DWORD*>(d.paDetails);
  // The value of channel c, item i sits at c * items + i.
  for (std::size_t i = 0; i < items; ++i) {
    if (d.cChannels == 1) {
      // One channel asked of several: the loudest stands for them all.
      DWORD v = values[i];
      // Example: a stereo volume holding {300, 500} reads back as 500.
      for (std::size_t c = 1; c < channels; ++c) v = std::max(v, values[c * items + i]);
      out[i] = v;
    } else {
      for (std::size_t c = 0; c < channels; ++c) out[c * items + i] = values[c * items + i];
    }
  }
  return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::SetControlDetails(const MIXERCONTROLDETAILS& d) {
  const MixerTopology t = Topology();
  const MixerLineDesc* pLine = nullptr;
  const MixerControlDesc* pControl = nullptr;
  std::size_t channels = 0, items = 0;
  if (MMRESULT r = CheckRequest(t, d, &pLine, &pControl, &channels, &items)) return r;
  const auto* in = static_cast<const DWORD*>(d.paDetails);
  std::vector<DWORD> values(channels * items);
  // With one channel in, in[i] goes to every channel; writing {70000} to a stereo control bounded
  // 0..65535 stores {65535, 65535}.
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < items; ++i)
      values[c * items + i] = Clamp(*pControl, d.cChannels == 1 ? in[i] : in[c * items + i]);
  return WriteValues(d.dwControlID, values);
}

// Reads through the one-channel path, so the saved value is the loudest channel; target is always
// left empty at this level.
MMRESULT MixerDevice::SaveValue(MIXERSAVEDVALUE& saved) {
  DWORD value = 0;
  MIXERCONTROLDETAILS d;
  d.dwControlID = saved.dwControlID;
  d.cChannels = 1;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = &value;
  if (MMRESULT r = GetControlDetails(d)) return r;
  saved.dwValue = value;
  saved.target.clear();
  return MMSYSERR_NOERROR;
}

// Writes through the one-channel path, so every channel gets the value, clamped to the control's
// bounds; saved.target is not read here.
MMRESULT MixerDevice::RestoreValue(const MIXERSAVEDVALUE& saved) {
  DWORD value = saved.dwValue;
  MIXERCONTROLDETAILS d;
  d.dwControlID = saved.dwControlID;
  d.cChannels = 1;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = &value;
  return SetControlDetails(d);
}

// ---- the table -------------------------------------------------------------

namespace {

using MixerBackends = BackendTable<MixerBackend, SoundServer, kSoundServerCount>;

// Indexed by SoundServer. A new sound server adds its built-in back end here.
MixerBackends& Backends() {
  // Built on first use; entries follow the order of the SoundServer values, and the Null entry
  // stays empty until RegisterMixerBackend fills it.
  static MixerBackends table({
      &AlsaMixerBackend(),   // SoundServer::Alsa: ALSA's simple mixer
      nullptr,               // SoundServer::Null: registered by the test support
      &PulseMixerBackend(),  // SoundServer::Pulse: the server's default output
  });
  return table;
}

}  // namespace

void RegisterMixerBackend(SoundServer server, const MixerBackend* pBackend) { Backends().Register(server, pBackend); }

const MixerBackend* FindMixerBackend(SoundServer server) { return Backends().Find(server); }
