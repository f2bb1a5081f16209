// GMA340: an audio selector panel. The PILOT knob switches the panel's own
// power; SENS flips HI/LO; eight selector buttons send the host its audio
// events; six buttons keep switches the panel holds to itself; TEST steps a
// marker-beacon test with its tones. Nineteen lights on the face show that
// state and the host's audio selections and marker beacon.
#include <cstddef>
#include <cstdint>

#include "gauges/audio/gma340_layout.h"
#include "gauges/build.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "host/catalogue.h"
#include "host/host.h"
#include "host/module_vars.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------

// Switches hold 0 or 1. The panel starts off, LO, with no marker test and
// COM1 MIC, SPKR and ICS PILOT selected.
int32_t AudioPower = 0;
int32_t AudioSensHigh = 0;
int32_t MarkerTestStep = 0;  // 0 none, 1 inner, 2 outer, 3 middle
int32_t AudioCom1Mic = 1;
int32_t AudioCom2Mic = 0;
int32_t AudioSpkr = 1;
int32_t AudioPa = 0;
int32_t AudioIcsPilot = 1;
int32_t AudioIcsCrew = 0;

MODULE_VAR& AudioMarkerBeacon = host::ModuleVar<VarMarkerBeacon>;

void Flip(int32_t& s) { s = (s == 0) ? 1 : 0; }

// The selector buttons, in the order of their areas and their LEDs.
enum Selector : std::size_t { kNav1, kNav2, kCom1, kCom2, kMarker, kDme, kAdf, kComBoth, kSelectorCount };
constexpr uint32_t kSelectorEvents[kSelectorCount] = {
    EvtAudioNav1, EvtAudioNav2, EvtAudioCom1, EvtAudioCom2, EvtAudioMarker, EvtAudioDme, EvtAudioAdf, EvtAudioComBoth,
};

// The switches the panel keeps to itself, in the order of their areas and lights.
enum LocalSwitch : std::size_t { kCom1Mic, kCom2Mic, kSpkr, kIcsPilot, kPa, kIcsCrew, kLocalCount };
int32_t* const kLocalSwitches[kLocalCount] = {
    &AudioCom1Mic, &AudioCom2Mic, &AudioSpkr, &AudioIcsPilot, &AudioPa, &AudioIcsCrew,
};

// The marker lamps: the test step that lights each and the beacon value that
// lights it (1 outer, 2 middle, 3 inner), compared exactly.
enum MarkerLamp : std::size_t { kLampA, kLampO, kLampM, kLampCount };
struct MarkerLampData {
  int32_t test_step;
  FLOAT64 beacon;
};
constexpr MarkerLampData kMarkerLamps[kLampCount] = {{1, 3.0}, {2, 1.0}, {3, 2.0}};

// The tones of test steps 1..3.
constexpr const char* kMarkerTones[] = {nullptr, "Sound\\Innermk.wav", "Sound\\Outermk.wav", "Sound\\Middmk.wav"};

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL AudioCallback(GAUGEHDR*, int32_t, uint32_t) {}

// -1 hides, 0 LO, 1 HI.
FLOAT64 HOSTCALL AudioSensIndicator(ELEMENT_HEADER*) {
  if (AudioPower == 0) return -1.0;
  return AudioSensHigh != 0 ? 1.0 : 0.0;
}

// The host's selection, unchanged, while on; the dark strip (not hidden) while off.
FLOAT64 HOSTCALL AudioSelectorLed(ELEMENT_HEADER* element) {
  if (AudioPower == 0 || element == nullptr) return 0.0;
  return reinterpret_cast<ELEMENT_ICON*>(element)->source.value;
}

FLOAT64 HOSTCALL AudioPowerLamp(ELEMENT_HEADER*) { return AudioPower != 0 ? 0.0 : -1.0; }

// Each lamp refreshes the beacon first, on every call, powered or not.
template <MarkerLamp L>
FLOAT64 HOSTCALL MarkerLight(ELEMENT_HEADER*) {
  const FLOAT64 beacon = host::Read(AudioMarkerBeacon);
  if (AudioPower == 0) return -1.0;
  if (MarkerTestStep == kMarkerLamps[L].test_step) return 0.0;
  if (beacon == kMarkerLamps[L].beacon) return 0.0;
  return -1.0;
}

template <LocalSwitch S>
FLOAT64 HOSTCALL AudioToggleLight(ELEMENT_HEADER*) {
  return (AudioPower != 0 && *kLocalSwitches[S] != 0) ? 0.0 : -1.0;
}

// ---- Mouse functions --------------------------------------------------------

// Switching off returns the sensitivity to LO and keeps everything else.
int32_t HOSTCALL AudioPowerToggle(PIXPOINT*, uint32_t) {
  Flip(AudioPower);
  if (AudioPower == 0) AudioSensHigh = 0;
  return 0;
}

// Works powered or not; the indicator shows it once the panel is on.
int32_t HOSTCALL AudioSensToggle(PIXPOINT*, uint32_t) {
  Flip(AudioSensHigh);
  return 0;
}

int32_t HOSTCALL MarkerTestPress(PIXPOINT*, uint32_t) {
  if (AudioPower == 0) return 0;
  ++MarkerTestStep;
  if (MarkerTestStep > 3) MarkerTestStep = 0;
  if (MarkerTestStep >= 1 && MarkerTestStep <= 3) host::PlaySound(kMarkerTones[MarkerTestStep]);
  return 0;
}

template <Selector S>
int32_t HOSTCALL AudioSelectorPress(PIXPOINT*, uint32_t) {
  if (AudioPower != 0) host::TriggerKeyEvent(kSelectorEvents[S], 0);
  return 0;
}

template <LocalSwitch S>
int32_t HOSTCALL AudioLocalTogglePress(PIXPOINT*, uint32_t) {
  if (AudioPower != 0) Flip(*kLocalSwitches[S]);
  return 0;
}

// ---- Records ----------------------------------------------------------------

const FAILURE_RECORD kAudioLightFailures[] = {
    {kFailElectricalPanel, kFailActionHide, 0},
    {kFailAvionics, kFailActionHide, 0},
    {0, 0, 0},
};

constexpr ELEMENT_ICON Light(const gauge::Spot& spot, uint32_t token, VALUE_CALLBACK callback) {
  return gauge::Icon({spot.bitmap.id, spot.at, &AudioGauge, nullptr, kAudioLightFailures,
                      kImageTransparent | kImageErase | kImageBright},
                     token, callback, spot.bitmap.frames);
}

// A button's LED strip.
constexpr gauge::Spot Led(const gma340::Button& b, const gauge::Bitmap& strip) { return {strip, b.led}; }

ELEMENT_ICON AudioLights[] = {
    Light(gma340::kHiLo, 0, AudioSensIndicator),
    Light(Led(gma340::kNav1, gma340::kSelectorLed), VarAudioNav1, AudioSelectorLed),
    Light(Led(gma340::kNav2, gma340::kSelectorLed), VarAudioNav2, AudioSelectorLed),
    Light(Led(gma340::kCom1, gma340::kSelectorLed), VarAudioCom1, AudioSelectorLed),
    Light(Led(gma340::kCom2, gma340::kSelectorLed), VarAudioCom2, AudioSelectorLed),
    Light(Led(gma340::kMkrMute, gma340::kSelectorLed), VarAudioMarker, AudioSelectorLed),
    Light(Led(gma340::kDme, gma340::kSelectorLed), VarAudioDme, AudioSelectorLed),
    Light(Led(gma340::kAdf, gma340::kSelectorLed), VarAudioAdf, AudioSelectorLed),
    Light(Led(gma340::kComBoth, gma340::kSelectorLed), VarAudioComBoth, AudioSelectorLed),
    Light(gma340::kPowerLamp, 0, AudioPowerLamp),
    Light(gma340::kMarkerA, 0, MarkerLight<kLampA>),
    Light(gma340::kMarkerO, 0, MarkerLight<kLampO>),
    Light(gma340::kMarkerM, 0, MarkerLight<kLampM>),
    Light(Led(gma340::kCom1Mic, gma340::kToggleLed), 0, AudioToggleLight<kCom1Mic>),
    Light(Led(gma340::kCom2Mic, gma340::kToggleLed), 0, AudioToggleLight<kCom2Mic>),
    Light(Led(gma340::kSpkr, gma340::kToggleLed), 0, AudioToggleLight<kSpkr>),
    Light(Led(gma340::kIcsPilot, gma340::kToggleLed), 0, AudioToggleLight<kIcsPilot>),
    Light(Led(gma340::kPa, gma340::kToggleLed), 0, AudioToggleLight<kPa>),
    Light(Led(gma340::kIcsCrew, gma340::kToggleLed), 0, AudioToggleLight<kIcsCrew>),
};
constexpr std::size_t kLightCount = sizeof AudioLights / sizeof AudioLights[0];
static_assert(kLightCount == 19, "nineteen lights on the face");

// The face lists every light directly, in drawing order.
ELEMENT_HEADER* AudioFaceNext[kLightCount + 1] = {
    &AudioLights[0].header,
    &AudioLights[1].header,
    &AudioLights[2].header,
    &AudioLights[3].header,
    &AudioLights[4].header,
    &AudioLights[5].header,
    &AudioLights[6].header,
    &AudioLights[7].header,
    &AudioLights[8].header,
    &AudioLights[9].header,
    &AudioLights[10].header,
    &AudioLights[11].header,
    &AudioLights[12].header,
    &AudioLights[13].header,
    &AudioLights[14].header,
    &AudioLights[15].header,
    &AudioLights[16].header,
    &AudioLights[17].header,
    &AudioLights[18].header,
    nullptr,
};

ELEMENT_STATIC AudioFace = gauge::Static(
    {gma340::kFace.id, {0, 0}, &AudioGauge, AudioFaceNext, nullptr, kImageTransparent | kImageErase | kImageBilinear});
ELEMENT_HEADER* AudioElements = &AudioFace.header;

using gauge::Child;
using gauge::EndParent;
using gauge::Parent;

// One parent per area, holding one hand-cursor child of the same size. COM3,
// COM3 MIC and the COPILOT knob have no area.
// A child filling its parent's area.
constexpr PIXBOX Whole(const PIXBOX& b) { return {0, 0, b.w, b.h}; }

const MOUSERECT kAudioMouse[] = {
    Parent({0, 0, 0, 0}),
    Parent(gma340::kPilotKnob),  // PILOT knob (OFF/VOL)
    Child(Whole(gma340::kPilotKnob), kCursorHand, kMouseLeftSingle, AudioPowerToggle),
    EndParent(),
    Parent(gma340::kSens),  // SENS
    Child(Whole(gma340::kSens), kCursorHand, kMouseLeftSingle, AudioSensToggle),
    EndParent(),
    Parent(gma340::kTest),  // TEST
    Child(Whole(gma340::kTest), kCursorHand, kMouseLeftSingle, MarkerTestPress),
    EndParent(),
    Parent(gma340::kNav1.area),  // NAV1
    Child(Whole(gma340::kNav1.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kNav1>),
    EndParent(),
    Parent(gma340::kNav2.area),  // NAV2
    Child(Whole(gma340::kNav2.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kNav2>),
    EndParent(),
    Parent(gma340::kCom1.area),  // COM1
    Child(Whole(gma340::kCom1.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kCom1>),
    EndParent(),
    Parent(gma340::kCom2.area),  // COM2
    Child(Whole(gma340::kCom2.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kCom2>),
    EndParent(),
    Parent(gma340::kMkrMute.area),  // MKR MUTE
    Child(Whole(gma340::kMkrMute.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kMarker>),
    EndParent(),
    Parent(gma340::kDme.area),  // DME
    Child(Whole(gma340::kDme.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kDme>),
    EndParent(),
    Parent(gma340::kAdf.area),  // ADF
    Child(Whole(gma340::kAdf.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kAdf>),
    EndParent(),
    Parent(gma340::kComBoth.area),  // COM 1/2
    Child(Whole(gma340::kComBoth.area), kCursorHand, kMouseLeftSingle, AudioSelectorPress<kComBoth>),
    EndParent(),
    Parent(gma340::kCom1Mic.area),  // COM1 MIC
    Child(Whole(gma340::kCom1Mic.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kCom1Mic>),
    EndParent(),
    Parent(gma340::kCom2Mic.area),  // COM2 MIC
    Child(Whole(gma340::kCom2Mic.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kCom2Mic>),
    EndParent(),
    Parent(gma340::kSpkr.area),  // SPKR
    Child(Whole(gma340::kSpkr.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kSpkr>),
    EndParent(),
    Parent(gma340::kIcsPilot.area),  // PILOT (ICS ISOLATION)
    Child(Whole(gma340::kIcsPilot.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kIcsPilot>),
    EndParent(),
    Parent(gma340::kPa.area),  // PA
    Child(Whole(gma340::kPa.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kPa>),
    EndParent(),
    Parent(gma340::kIcsCrew.area),  // CREW
    Child(Whole(gma340::kIcsCrew.area), kCursorHand, kMouseLeftSingle, AudioLocalTogglePress<kIcsCrew>),
    EndParent(),
    EndParent(),
    gauge::End(),
};
static_assert(sizeof kAudioMouse / sizeof kAudioMouse[0] == 3 + 17 * 3, "seventeen areas");

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR AudioGauge = gauge::Gauge("GMA340", &AudioElements, 500, kAudioMouse, AudioCallback);

// What a person clicks and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(AudioGauge, gauge::Named(AudioFace.header, "face"),
             gauge::Named(AudioLights[0].header, "SENS light"),
             gauge::Named(AudioLights[1].header, "NAV1 light"),
             gauge::Named(AudioLights[2].header, "NAV2 light"),
             gauge::Named(AudioLights[3].header, "COM1 light"),
             gauge::Named(AudioLights[4].header, "COM2 light"),
             gauge::Named(AudioLights[5].header, "MKR MUTE light"),
             gauge::Named(AudioLights[6].header, "DME light"),
             gauge::Named(AudioLights[7].header, "ADF light"),
             gauge::Named(AudioLights[8].header, "COM 1/2 light"),
             gauge::Named(AudioLights[9].header, "power lamp"),
             gauge::Named(AudioLights[10].header, "A lamp"),
             gauge::Named(AudioLights[11].header, "O lamp"),
             gauge::Named(AudioLights[12].header, "M lamp"),
             gauge::Named(AudioLights[13].header, "COM1 MIC light"),
             gauge::Named(AudioLights[14].header, "COM2 MIC light"),
             gauge::Named(AudioLights[15].header, "SPKR light"),
             gauge::Named(AudioLights[16].header, "PILOT light"),
             gauge::Named(AudioLights[17].header, "PA light"),
             gauge::Named(AudioLights[18].header, "CREW light"),
             gauge::Named(AudioPowerToggle, "PILOT knob"),
             gauge::Named(AudioSensToggle, "SENS"),
             gauge::Named(MarkerTestPress, "TEST"),
             gauge::Named(AudioSelectorPress<kNav1>, "NAV1"),
             gauge::Named(AudioSelectorPress<kNav2>, "NAV2"),
             gauge::Named(AudioSelectorPress<kCom1>, "COM1"),
             gauge::Named(AudioSelectorPress<kCom2>, "COM2"),
             gauge::Named(AudioSelectorPress<kMarker>, "MKR MUTE"),
             gauge::Named(AudioSelectorPress<kDme>, "DME"),
             gauge::Named(AudioSelectorPress<kAdf>, "ADF"),
             gauge::Named(AudioSelectorPress<kComBoth>, "COM 1/2"),
             gauge::Named(AudioLocalTogglePress<kCom1Mic>, "COM1 MIC"),
             gauge::Named(AudioLocalTogglePress<kCom2Mic>, "COM2 MIC"),
             gauge::Named(AudioLocalTogglePress<kSpkr>, "SPKR"),
             gauge::Named(AudioLocalTogglePress<kIcsPilot>, "PILOT"),
             gauge::Named(AudioLocalTogglePress<kPa>, "PA"),
             gauge::Named(AudioLocalTogglePress<kIcsCrew>, "CREW"))
