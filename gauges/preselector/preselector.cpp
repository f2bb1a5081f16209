// jovAltPreselector: the altitude preselector and alerter. Its knob steps the
// host's altitude reference, vertical-speed reference or altimeter setting by
// mode, or its own decision height; it chimes around the altitude reference and
// the decision height, and runs a display test each time avionics power comes on.
#include <cstdint>
#include <limits>

#include "gauges/build.h"
#include "gauges/display_test.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "gauges/preselector/preselector_layout.h"
#include "gauges/readout/vs_readout.h"
#include "host/catalogue.h"
#include "host/convert.h"
#include "host/host.h"
#include "host/module_vars.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------
// Shared by every instance of the gauge.

// What the knob sets and the left display shows. The numbers are the modes'
// own and nothing takes them as a range: 3 is no mode (the face's MAN button
// has no mouse area, so no press selects it).
enum PreselectorModes : int32_t {
  kModeVs = 1,
  kModeAlt = 2,
  kModeBaro = 4,
  kModeDh = 5,
};

enum PreselectorBaroUnits : int32_t {
  kUnitHg = 1,
  kUnitMb = 2,
};

int32_t PreselectorMode = kModeBaro;
int32_t ReturnMode = kModeBaro;
int32_t BaroUnit = kUnitHg;
float DataEntry = 1.0f;
int32_t AltAlertArmed = 0;
int32_t DhAlertArmed = 0;
int32_t DecisionHeight = 0;
gauge::DisplayTest PreselectorTest;  // the power-up display test

// The host's variables this gauge reads itself, each refreshed just before it is read.
MODULE_VAR& PreselectorAvionicsMaster = host::ModuleVar<VarAvionicsMaster>;
MODULE_VAR& PreselectorAltitudeMeters = host::ModuleVar<VarAltitudeMeters>;
MODULE_VAR& PreselectorAltitudeRef = host::ModuleVar<VarApAltitudeRef>;
MODULE_VAR& PreselectorKohlsmanHg = host::ModuleVar<VarKohlsmanHg>;
MODULE_VAR& PreselectorKohlsmanMb = host::ModuleVar<VarKohlsmanMb>;
MODULE_VAR& PreselectorVsRef = host::ModuleVar<VarApVsRef>;

constexpr const char* kPreselectorChime = "Sound\\dingdong.wav";
constexpr double kFeetPerMetre = 3.28083;
constexpr int32_t kDecisionHeightStep = 100;
constexpr double kHidden = -1.0;

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL PreselectorCallback(GAUGEHDR*, int32_t, uint32_t) {}

// The power-up display test and its power watch.

FLOAT64 HOSTCALL PreselectorSelfTest(ELEMENT_HEADER* element) {
  const uint32_t rate4 = host::SimRateQuarters(reinterpret_cast<ELEMENT_ICON*>(element)->source.value);
  const FLOAT64 power = host::Read(PreselectorAvionicsMaster);
  if (PreselectorTest.done != 0 || power == 0.0) return kHidden;
  if (PreselectorTest.Pass(rate4)) {
    host::PlaySound(kPreselectorChime);
    return kHidden;
  }
  return 0.0;
}

FLOAT64 HOSTCALL PreselectorPowerWatch(ELEMENT_HEADER* element) {
  if (host::TruncToInt32(reinterpret_cast<ELEMENT_ICON*>(element)->source.value) == 0) PreselectorTest.Reset();
  return kHidden;
}

// The alerts: exact equalities, tested at every update of their annunciator.

int32_t PreselectorAltitudeFeet() {
  return host::TruncToInt32(host::Read(PreselectorAltitudeMeters) * kFeetPerMetre);
}

bool PreselectorAlertsReady(FLOAT64 power) { return PreselectorTest.done != 0 && power == 1.0; }

FLOAT64 HOSTCALL AltAlertLight(ELEMENT_HEADER*) {
  const double feet = PreselectorAltitudeFeet();
  const FLOAT64 power = host::Read(PreselectorAvionicsMaster);
  const FLOAT64 ref = host::Read(PreselectorAltitudeRef);
  if (AltAlertArmed == 0 || !PreselectorAlertsReady(power)) return 0.0;
  if (feet == ref - 300.0 || feet == ref + 300.0 || feet == ref - 1000.0 || feet == ref + 1000.0) {
    host::PlaySound(kPreselectorChime);
  }
  return 1.0;
}

FLOAT64 HOSTCALL DhAlertLight(ELEMENT_HEADER*) {
  // 64-bit sums: the decision height may stand within 50 ft of the integer's limit.
  const int64_t feet = PreselectorAltitudeFeet();
  const FLOAT64 power = host::Read(PreselectorAvionicsMaster);
  if (DhAlertArmed == 0 || !PreselectorAlertsReady(power)) return 0.0;
  if (feet == int64_t{DecisionHeight} - 50 || feet == int64_t{DecisionHeight} + 50) {
    host::PlaySound(kPreselectorChime);
  }
  return 1.0;
}

// The left display: two digits, the fixed point, one digit.

// The altitude reference or the decision height in thousands of feet, v its
// 64-bit value and f the same as a 32-bit float. Products of whole parts are
// taken in 64 bits, so no reference the host can hold overflows them.
FLOAT64 ThousandsDigit1(double v, float f) {
  if (v < 10000.0) return kHidden;
  return f / 10000.0f;
}

FLOAT64 ThousandsDigit2(double v, float f) {
  const int64_t tens = int64_t{10000} * host::TruncToInt32(v / 10000.0);
  return (f - static_cast<float>(tens)) / 1000.0f;
}

FLOAT64 ThousandsDigit3(double v, float f) {
  const int64_t thousands = int64_t{1000} * host::TruncToInt32(v / 1000.0);
  return (f - static_cast<float>(thousands)) / 100.0f;
}

// The millibars modulo 100, as a 32-bit float.
float MillibarsModHundred() {
  const double v = host::Read(PreselectorKohlsmanMb);
  const float f = host::ToFloat(v);
  return f - static_cast<float>(int64_t{100} * host::TruncToInt32(v / 100.0));
}

using ThousandsDigit = FLOAT64 (*)(double, float);

FLOAT64 LeftDigit(ThousandsDigit thousands, FLOAT64 (*inches)(), FLOAT64 (*millibars)()) {
  switch (PreselectorMode) {
    case kModeVs:
    case kModeAlt: {
      const double v = host::Read(PreselectorAltitudeRef);
      return thousands(v, host::ToFloat(v));
    }
    case kModeDh:
      return thousands(static_cast<double>(DecisionHeight), static_cast<float>(DecisionHeight));
    case kModeBaro:
      return BaroUnit == kUnitHg ? inches() : millibars();
    default:
      return kHidden;
  }
}

FLOAT64 InchesDigit1() { return host::Read(PreselectorKohlsmanHg) / 10.0; }

FLOAT64 InchesDigit2() {
  const double v = host::Read(PreselectorKohlsmanHg);
  return host::ToFloat(v) - static_cast<float>(int64_t{10} * host::TruncToInt32(v / 10.0));
}

FLOAT64 InchesDigit3() {
  const double v = host::Read(PreselectorKohlsmanHg);
  return (host::ToFloat(v) - static_cast<float>(host::TruncToInt32(v))) * 10.0f;
}

FLOAT64 MillibarsDigit1() { return MillibarsModHundred() / 10.0f; }

FLOAT64 MillibarsDigit2() {
  const float r = MillibarsModHundred();
  return r - static_cast<float>(int64_t{10} * host::TruncToInt32(r / 10.0f));
}

FLOAT64 MillibarsDigit3() {
  const float r = MillibarsModHundred();
  return (r - static_cast<float>(host::TruncToInt32(r))) * 10.0f;
}

FLOAT64 HOSTCALL LeftDigit1(ELEMENT_HEADER*) { return LeftDigit(ThousandsDigit1, InchesDigit1, MillibarsDigit1); }
FLOAT64 HOSTCALL LeftDigit2(ELEMENT_HEADER*) { return LeftDigit(ThousandsDigit2, InchesDigit2, MillibarsDigit2); }
FLOAT64 HOSTCALL LeftDigit3(ELEMENT_HEADER*) { return LeftDigit(ThousandsDigit3, InchesDigit3, MillibarsDigit3); }

// The right display: the vertical-speed reference in hundreds, in every mode.

FLOAT64 HOSTCALL VsSign(ELEMENT_HEADER*) { return readout::VsSign(host::Read(PreselectorVsRef)); }
FLOAT64 HOSTCALL VsDigitThousands(ELEMENT_HEADER*) { return readout::VsThousands(host::Read(PreselectorVsRef)); }
FLOAT64 HOSTCALL VsDigitHundreds(ELEMENT_HEADER*) { return readout::VsHundreds(host::Read(PreselectorVsRef)); }

// The annunciators.

FLOAT64 AfterTest(FLOAT64 value) { return PreselectorTest.done != 0 ? value : kHidden; }

FLOAT64 HOSTCALL EntLight(ELEMENT_HEADER*) { return AfterTest(DataEntry); }
FLOAT64 HOSTCALL AltModeLight(ELEMENT_HEADER*) { return AfterTest(PreselectorMode == kModeAlt ? 1.0 : 0.0); }
FLOAT64 HOSTCALL VsModeLight(ELEMENT_HEADER*) { return AfterTest(PreselectorMode == kModeVs ? 1.0 : 0.0); }
FLOAT64 HOSTCALL BaroModeLight(ELEMENT_HEADER*) { return AfterTest(PreselectorMode == kModeBaro ? 1.0 : 0.0); }

FLOAT64 HOSTCALL BaroUnitLight(ELEMENT_HEADER*) {
  return PreselectorMode == kModeBaro ? static_cast<FLOAT64>(BaroUnit - 1) : kHidden;
}

// The text elements: each returns its value; the module writes no text.

float StringSource(ELEMENT_HEADER* element) {
  return host::ToFloat(reinterpret_cast<ELEMENT_STRING*>(element)->sources[0].value);
}

FLOAT64 HOSTCALL BaroString(ELEMENT_HEADER* element) { return StringSource(element); }

FLOAT64 HOSTCALL AltRefString(ELEMENT_HEADER* element) {
  const float ref = StringSource(element);
  const FLOAT64 power = host::Read(PreselectorAvionicsMaster);
  const bool altitude_mode = PreselectorMode == kModeVs || PreselectorMode == kModeAlt;
  if (altitude_mode && PreselectorTest.done != 0 && power == 1.0) return ref / 1000.0f;
  return ref;
}

FLOAT64 HOSTCALL VsRefString(ELEMENT_HEADER* element) { return StringSource(element) / 100.0f; }

// ---- Mouse functions --------------------------------------------------------

// The knob.

void PreselectorKnob(bool up) {
  if (DataEntry != 1.0f) {
    host::TriggerKeyEvent(up ? EvtApVsRefInc : EvtApVsRefDec);
    return;
  }
  switch (PreselectorMode) {
    case kModeVs:
      host::TriggerKeyEvent(up ? EvtApVsRefInc : EvtApVsRefDec);
      break;
    case kModeAlt:
      host::TriggerKeyEvent(up ? EvtApAltRefInc : EvtApAltRefDec);
      break;
    case kModeBaro:
      host::TriggerKeyEvent(up ? EvtKohlsmanInc : EvtKohlsmanDec);
      break;
    case kModeDh:
      if (up) {
        // No upper limit but the integer's own: the last step that still fits is taken.
        if (DecisionHeight <= std::numeric_limits<int32_t>::max() - kDecisionHeightStep) {
          DecisionHeight += kDecisionHeightStep;
        }
      } else if (DecisionHeight > 0) {
        DecisionHeight -= kDecisionHeightStep;
      }
      break;
    default:
      break;
  }
}

int32_t HOSTCALL PreselectorKnobDown(PIXPOINT*, uint32_t) {
  PreselectorKnob(false);
  return 0;
}

int32_t HOSTCALL PreselectorKnobUp(PIXPOINT*, uint32_t) {
  PreselectorKnob(true);
  return 0;
}

// The buttons.

int32_t HOSTCALL PreselectorAltPress(PIXPOINT*, uint32_t) {
  PreselectorMode = kModeAlt;
  ReturnMode = kModeAlt;
  return 0;
}

int32_t HOSTCALL PreselectorVsPress(PIXPOINT*, uint32_t) {
  PreselectorMode = kModeVs;
  ReturnMode = kModeVs;
  return 0;
}

int32_t HOSTCALL PreselectorDtaPress(PIXPOINT*, uint32_t) {
  DataEntry = DataEntry == 0.0f ? 1.0f : 0.0f;
  return 0;
}

// Every press flips the unit, the one that enters BARO mode included.
int32_t HOSTCALL PreselectorBarPress(PIXPOINT*, uint32_t) {
  BaroUnit = BaroUnit == kUnitHg ? kUnitMb : kUnitHg;
  PreselectorMode = kModeBaro;
  ReturnMode = kModeBaro;
  return 0;
}

int32_t HOSTCALL PreselectorAlrPress(PIXPOINT*, uint32_t) {
  AltAlertArmed = AltAlertArmed == 0 ? 1 : 0;
  return 0;
}

// Arming shows the decision height; disarming goes back to the mode last chosen
// with ALT, VS or BAR.
int32_t HOSTCALL PreselectorDhPress(PIXPOINT*, uint32_t) {
  DhAlertArmed = DhAlertArmed == 0 ? 1 : 0;
  PreselectorMode = DhAlertArmed != 0 ? static_cast<int32_t>(kModeDh) : ReturnMode;
  return 0;
}

// ---- Records ----------------------------------------------------------------

constexpr uint32_t kIconFlags = kImageTransparent | kImageErase;
constexpr uint32_t kFaceFlags = kImageBilinear | kImageTransparent | kImageErase;

const FAILURE_RECORD kPreselectorFaceFailures[] = {{0, 0, 0}};
const FAILURE_RECORD kPreselectorFailures[] = {
    {kFailElectricalPanel, kFailActionHide, 0},
    {kFailAvionics, kFailActionZero, 0},
    {0, 0, 0},
};
const FAILURE_RECORD kPreselectorPatternFailures[] = {
    {kFailElectricalPanel, kFailActionHide, 0},
    {kFailAvionics, kFailActionHide, 0},
    {0, 0, 0},
};

// The text elements' drawing: black on the display's green, right-aligned
// and vertically centred.
constexpr gauge::Text PreselectorText(PIXPOINT box_size, uint32_t chars) {
  return {box_size, 0x00010101 /* RGB(1,1,1) */, 0x00408080 /* RGB(128,128,64) */, 0, "Quartz", 400, 1, 6, chars};
}

constexpr ELEMENT_ICON PreselectorIcon(const gauge::Spot& spot, uint32_t token, VALUE_CALLBACK callback,
                                       const FAILURE_RECORD* failures, ELEMENT_HEADER** next) {
  return gauge::Icon({spot.bitmap.id, spot.at, &PreselectorGauge, next, failures, kIconFlags}, token, callback,
                     spot.bitmap.frames);
}

constexpr ELEMENT_STATIC PreselectorStatic(const gauge::Spot& spot, const FAILURE_RECORD* failures,
                                           ELEMENT_HEADER** next) {
  return gauge::Static({spot.bitmap.id, spot.at, &PreselectorGauge, next, failures, kFaceFlags});
}

constexpr ELEMENT_STRING PreselectorString(PIXPOINT position, PIXPOINT box_size, uint32_t chars, uint32_t token1,
                                           uint32_t token2, VALUE_CALLBACK callback, ELEMENT_HEADER** next) {
  return gauge::String({kStringBitmapId, position, &PreselectorGauge, next, kPreselectorFailures, kFaceFlags},
                       token1, token2, callback, PreselectorText(box_size, chars));
}

// The element tree is a chain in drawing order: row i lists the element drawn
// after the face (row 0) or after element i.
extern ELEMENT_HEADER* PreselectorChain[19][2];

using namespace preselector;  // the face's spots

// The power watch draws nothing (its value is always -1); it sits at BARO's spot.
//                                                  face spot      source             callback               failures                     next
ELEMENT_STATIC PreselectorFace = PreselectorStatic({kFace, {0, 0}},                                              kPreselectorFaceFailures,    PreselectorChain[0]);
ELEMENT_ICON PreselectorDh = PreselectorIcon(      kDh,           0,                 DhAlertLight,          kPreselectorFailures,        PreselectorChain[1]);
ELEMENT_ICON PreselectorAlr = PreselectorIcon(     kAlr,          0,                 AltAlertLight,         kPreselectorFailures,        PreselectorChain[2]);
ELEMENT_ICON PreselectorUnit = PreselectorIcon(    kUnit,         0,                 BaroUnitLight,         kPreselectorFailures,        PreselectorChain[3]);
ELEMENT_ICON PreselectorVsSign = PreselectorIcon(  kVsSign,       0,                 VsSign,                kPreselectorFailures,        PreselectorChain[4]);
ELEMENT_ICON PreselectorVsThousands = PreselectorIcon(kVsThousands, 0,               VsDigitThousands,      kPreselectorFailures,        PreselectorChain[5]);
ELEMENT_ICON PreselectorVsHundreds = PreselectorIcon(kVsHundreds, 0,                 VsDigitHundreds,       kPreselectorFailures,        PreselectorChain[6]);
ELEMENT_ICON PreselectorLeft3 = PreselectorIcon(   kLeft3,        0,                 LeftDigit3,            kPreselectorFailures,        PreselectorChain[7]);
ELEMENT_ICON PreselectorLeft2 = PreselectorIcon(   kLeft2,        0,                 LeftDigit2,            kPreselectorFailures,        PreselectorChain[8]);
ELEMENT_ICON PreselectorLeft1 = PreselectorIcon(   kLeft1,        0,                 LeftDigit1,            kPreselectorFailures,        PreselectorChain[9]);
ELEMENT_STATIC PreselectorPoint = PreselectorStatic(kPoint,                                                      kPreselectorFailures,        PreselectorChain[10]);
ELEMENT_ICON PreselectorPower = PreselectorIcon(   kBaroMode,     VarAvionicsMaster, PreselectorPowerWatch, kPreselectorFailures,        PreselectorChain[11]);
ELEMENT_ICON PreselectorPattern = PreselectorIcon( kPattern,      VarSimRate,        PreselectorSelfTest,   kPreselectorPatternFailures, PreselectorChain[12]);
ELEMENT_ICON PreselectorVsMode = PreselectorIcon(  kVsMode,       0,                 VsModeLight,           kPreselectorFailures,        PreselectorChain[13]);
ELEMENT_ICON PreselectorBaroMode = PreselectorIcon(kBaroMode,     0,                 BaroModeLight,         kPreselectorFailures,        PreselectorChain[14]);
ELEMENT_ICON PreselectorAltMode = PreselectorIcon( kAltMode,      0,                 AltModeLight,          kPreselectorFailures,        PreselectorChain[15]);
ELEMENT_ICON PreselectorEnt = PreselectorIcon(     kEnt,          0,                 EntLight,              kPreselectorFailures,        PreselectorChain[16]);

//                                                    position   box       chars  sources                         callback      next
ELEMENT_STRING PreselectorBaroText = PreselectorString(  {75, 24},  {70, 50}, 4, VarKohlsmanHg,    0,                 BaroString,   PreselectorChain[17]);
ELEMENT_STRING PreselectorAltRefText = PreselectorString({75, 24},  {70, 50}, 4, VarApAltitudeRef, 0,                 AltRefString, PreselectorChain[18]);
ELEMENT_STRING PreselectorVsText = PreselectorString(   {147, 24}, {50, 50}, 3, VarApVsRef,       VarPreselectorAux, VsRefString,  nullptr);

ELEMENT_HEADER* PreselectorChain[19][2] = {
    {&PreselectorDh.header, nullptr},          {&PreselectorAlr.header, nullptr},
    {&PreselectorUnit.header, nullptr},        {&PreselectorVsSign.header, nullptr},
    {&PreselectorVsThousands.header, nullptr}, {&PreselectorVsHundreds.header, nullptr},
    {&PreselectorLeft3.header, nullptr},       {&PreselectorLeft2.header, nullptr},
    {&PreselectorLeft1.header, nullptr},       {&PreselectorPoint.header, nullptr},
    {&PreselectorPower.header, nullptr},       {&PreselectorPattern.header, nullptr},
    {&PreselectorVsMode.header, nullptr},      {&PreselectorBaroMode.header, nullptr},
    {&PreselectorAltMode.header, nullptr},     {&PreselectorEnt.header, nullptr},
    {&PreselectorBaroText.header, nullptr},    {&PreselectorAltRefText.header, nullptr},
    {&PreselectorVsText.header, nullptr},
};

ELEMENT_HEADER* PreselectorElements = &PreselectorFace.header;

using gauge::Child;

const MOUSERECT kPreselectorMouse[] = {
    gauge::Parent({0, 0, 0, 0}),
    Child(kKnobDown, kCursorDownArrow, kMouseClickRepeat, PreselectorKnobDown),
    Child(kKnobUp, kCursorUpArrow, kMouseClickRepeat, PreselectorKnobUp),
    Child(kAltButton, kCursorHand, kMouseLeftSingle, PreselectorAltPress),
    Child(kVsButton, kCursorHand, kMouseLeftSingle, PreselectorVsPress),
    Child(kDtaButton, kCursorHand, kMouseLeftSingle, PreselectorDtaPress),
    Child(kBarButton, kCursorHand, kMouseLeftSingle, PreselectorBarPress),
    Child(kAlrButton, kCursorHand, kMouseLeftSingle, PreselectorAlrPress),
    Child(kDhButton, kCursorHand, kMouseLeftSingle, PreselectorDhPress),
    gauge::EndParent(),
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR PreselectorGauge =
    gauge::Gauge("jovAltPreselector", &PreselectorElements, 249, kPreselectorMouse, PreselectorCallback);

// What a person clicks and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(PreselectorGauge, gauge::Named(PreselectorFace.header, "face"), gauge::Named(PreselectorDh.header, "DH light"),
             gauge::Named(PreselectorAlr.header, "ALR light"), gauge::Named(PreselectorUnit.header, "unit"),
             gauge::Named(PreselectorVsSign.header, "VS sign"), gauge::Named(PreselectorVsThousands.header, "VS thousands"),
             gauge::Named(PreselectorVsHundreds.header, "VS hundreds"), gauge::Named(PreselectorLeft3.header, "digit 3"),
             gauge::Named(PreselectorLeft2.header, "digit 2"), gauge::Named(PreselectorLeft1.header, "digit 1"),
             gauge::Named(PreselectorPoint.header, "point"), gauge::Named(PreselectorPower.header, "power"),
             gauge::Named(PreselectorPattern.header, "test pattern"), gauge::Named(PreselectorVsMode.header, "VS light"),
             gauge::Named(PreselectorBaroMode.header, "BARO light"), gauge::Named(PreselectorAltMode.header, "ALT light"),
             gauge::Named(PreselectorEnt.header, "ENT light"), gauge::Named(PreselectorBaroText.header, "baro text"),
             gauge::Named(PreselectorAltRefText.header, "altitude text"), gauge::Named(PreselectorVsText.header, "VS text"),
             gauge::Named(PreselectorKnobDown, "knob down"), gauge::Named(PreselectorKnobUp, "knob up"),
             gauge::Named(PreselectorAltPress, "ALT"), gauge::Named(PreselectorVsPress, "VS"), gauge::Named(PreselectorDtaPress, "DTA"),
             gauge::Named(PreselectorBarPress, "BAR"), gauge::Named(PreselectorAlrPress, "ALR"), gauge::Named(PreselectorDhPress, "DH"))
