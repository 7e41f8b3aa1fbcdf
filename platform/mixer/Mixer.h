// The audio mixer: the mixer calls the volume controls and the frame's volume
// commands make, with the records and constants they exchange.
//
// The devices come from the mixer back end of the selected sound server
// (SoundServer.h, MixerBackend.h). Every handle open on a device hears about
// every change of that device's controls, whoever made it (this process
// through any handle, another program, the desktop's volume applet): with
// CALLBACK_WINDOW the window given to mixerOpen gets MM_MIXM_CONTROL_CHANGE
// (wParam = the handle, lParam = the control id) posted to it.
//
// A one-channel request on a control of several channels reads the largest
// channel and writes every channel. Written values are clamped to the
// control's bounds (switches to 0 or 1).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/MMResult.h"
#include "platform/base/WinTypes.h"

struct MixerHandle;  // opaque
using HMIXER = MixerHandle*;
using HMIXEROBJ = MixerHandle*;
using UINT_PTR = std::uintptr_t;

// The receiver of a mixer's window messages: what mixerOpen's callback with
// CALLBACK_WINDOW stands for. PostMixerMessage comes from any thread and must
// only hand the message on to the receiver's own thread (post it). It is no
// longer called once mixerClose of that handle has returned.
class MixerCallbackWindow {
 public:
  virtual ~MixerCallbackWindow() = default;
  virtual void PostMixerMessage(UINT uMsg, HMIXER hMixer, DWORD dwControlId) = 0;
};

constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

constexpr DWORD CALLBACK_WINDOW = 0x00010000;  // dwCallback is a MixerCallbackWindow*

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// What a HMIXEROBJ argument is.
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;  // a device number
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;

constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0xF;

constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;

constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0xF;

// Line component types.
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_FIRST = 0x0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0x0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 0x1;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 0x2;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 0x3;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 0x5;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 0x6;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 0x8;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x1000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LAST = 0x100A;

// MIXERLINE::fdwLine
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

// Control types: class (top four bits), units, then the type proper.
constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_CUSTOM = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_METER = 0x10000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_TIME = 0x60000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
constexpr DWORD MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
constexpr DWORD MIXERCONTROL_CT_UNITS_CUSTOM = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
constexpr DWORD MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;
constexpr DWORD MIXERCONTROL_CT_UNITS_DECIBELS = 0x00040000;
constexpr DWORD MIXERCONTROL_CT_UNITS_PERCENT = 0x00050000;
constexpr DWORD MIXERCONTROL_CT_SC_LIST_SINGLE = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_SC_LIST_MULTIPLE = 0x01000000;

constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEAN = MIXERCONTROL_CT_CLASS_SWITCH | MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 2;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_FADER = MIXERCONTROL_CT_CLASS_FADER | MIXERCONTROL_CT_UNITS_UNSIGNED;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = MIXERCONTROL_CONTROLTYPE_FADER + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = MIXERCONTROL_CONTROLTYPE_FADER + 2;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = MIXERCONTROL_CONTROLTYPE_FADER + 3;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_SINGLESELECT =
    MIXERCONTROL_CT_CLASS_LIST | MIXERCONTROL_CT_SC_LIST_SINGLE | MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = MIXERCONTROL_CONTROLTYPE_SINGLESELECT + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT =
    MIXERCONTROL_CT_CLASS_LIST | MIXERCONTROL_CT_SC_LIST_MULTIPLE | MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT + 1;

// MIXERCONTROL::fdwControl
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;   // one value for all channels
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;  // cMultipleItems values per channel
constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

constexpr int MAXPNAMELEN = 32;
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;

// Names are UTF-8, cut at a character boundary to fit with their terminator.
struct MIXERCAPS {
  WORD wMid = 0;
  WORD wPid = 0;
  DWORD vDriverVersion = 0;
  char szPname[MAXPNAMELEN] = {};
  DWORD fdwSupport = 0;
  DWORD cDestinations = 0;
};

struct MIXERLINE {
  DWORD cbStruct = sizeof(MIXERLINE);
  DWORD dwDestination = 0;
  DWORD dwSource = 0;
  DWORD dwLineID = 0;
  DWORD fdwLine = 0;
  DWORD_PTR dwUser = 0;
  DWORD dwComponentType = 0;
  DWORD cChannels = 0;
  DWORD cConnections = 0;
  DWORD cControls = 0;
  char szShortName[MIXER_SHORT_NAME_CHARS] = {};
  char szName[MIXER_LONG_NAME_CHARS] = {};
  struct {
    DWORD dwType = 0;
    DWORD dwDeviceID = 0;
    WORD wMid = 0;
    WORD wPid = 0;
    DWORD vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};
  } Target;
};

struct MIXERCONTROL {
  DWORD cbStruct = sizeof(MIXERCONTROL);
  DWORD dwControlID = 0;
  DWORD dwControlType = 0;
  DWORD fdwControl = 0;
  DWORD cMultipleItems = 0;
  char szShortName[MIXER_SHORT_NAME_CHARS] = {};
  char szName[MIXER_LONG_NAME_CHARS] = {};
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    };
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    };
    DWORD dwReserved[6];
  } Bounds = {};
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics = {};
};
static_assert(sizeof(MIXERCONTROL) == 148, "the control record has its published size");

struct MIXERLINECONTROLS {
  DWORD cbStruct = sizeof(MIXERLINECONTROLS);
  DWORD dwLineID = 0;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls = 0;
  DWORD cbmxctrl = 0;
  MIXERCONTROL* pamxctrl = nullptr;
  MIXERLINECONTROLS() : dwControlID(0) {}
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct = sizeof(MIXERCONTROLDETAILS);
  DWORD dwControlID = 0;
  DWORD cChannels = 0;
  DWORD cMultipleItems = 0;
  DWORD cbDetails = 0;        // bytes of one value: 4
  void* paDetails = nullptr;  // cChannels x max(cMultipleItems, 1) values
};

struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};
struct MIXERCONTROLDETAILS_SIGNED {
  LONG lValue;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};

UINT mixerGetNumDevs();
// dwCallback: a MixerCallbackWindow* with CALLBACK_WINDOW, else ignored.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId);
// uMxId: a device number, or an open handle cast to an integer.
MMRESULT mixerGetDevCaps(UINT_PTR uMxId, MIXERCAPS* pmxcaps, UINT cbmxcaps);
// The object must be an open handle (MIXER_OBJECTF_HMIXER); a device number
// is taken as well and opened for the call.
MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, MIXERLINE* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLS* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);

// Not winmm calls: a value kept to be put back later, where it was read.
// A sound server's mixer stands for whichever output is the default at the
// moment, and shows its volume within the control's bounds; a value read
// through the control and written back through it later could land on
// another output, cut to those bounds. A saved value is one uniform value (the
// loudest channel), as the server holds it, with the output it came from.
struct MIXERSAVEDVALUE {
  DWORD dwControlID = 0;
  DWORD dwValue = 0;   // not cut to the control's bounds
  std::string target;  // the output it was read from; empty on a device that is one output
};
// The object must be an open handle (MIXER_OBJECTF_HMIXER).
MMRESULT mixerSaveControlValue(HMIXEROBJ hmxobj, DWORD dwControlID, MIXERSAVEDVALUE* pSaved, DWORD fdwSave);
// Writes a saved value back to its output as one value for all channels;
// MIXERR_INVALLINE, writing nothing, when that output no longer exists.
MMRESULT mixerRestoreControlValue(HMIXEROBJ hmxobj, const MIXERSAVEDVALUE* pSaved, DWORD fdwRestore);
