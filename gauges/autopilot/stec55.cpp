// S_TEC55: the autopilot's mode panel. Six mode buttons and a vertical-speed
// knob that send the host its autopilot events, a display window of mode
// annunciators and a vertical-speed readout that show the host's autopilot
// variables, and a six-second display test each time avionics power comes on.
// The autopilot itself lives in the host.
#include <cstdint>

#include "gauges/build.h"
#include "gauges/autopilot/stec55_layout.h"
#include "gauges/display_test.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "gauges/readout/vs_readout.h"
#include "host/catalogue.h"
#include "host/convert.h"
#include "host/host.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------
// Shared by every instance of the gauge, fixed initial values, never saved.

int32_t StecNavPressState = 0;  // position in the NAV button's cycle: 0, 1 or 2
gauge::DisplayTest StecTest;    // the power-up display test

constexpr FLOAT64 kHidden = -1.0;

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL StecCallback(GAUGEHDR*, int32_t, uint32_t) {}

FLOAT64 SourceOf(ELEMENT_HEADER* element) { return reinterpret_cast<ELEMENT_ICON*>(element)->source.value; }

// The test pattern, called once per update: each call is a pass of the test.
FLOAT64 HOSTCALL StecSelfTest(ELEMENT_HEADER* element) {
  const uint32_t rate4 = host::SimRateQuarters(SourceOf(element));
  if (StecTest.done != 0) return kHidden;
  if (StecTest.Pass(rate4)) return kHidden;
  return 0.0;
}

// RDY: avionics power reading 0 clears the test, so it runs in full each time
// power comes back. Lit throughout the test.
FLOAT64 HOSTCALL StecReadyLight(ELEMENT_HEADER* element) {
  const int32_t power = host::TruncToInt32(SourceOf(element));
  if (power == 0) StecTest.Reset();
  if (StecTest.done != 0) return power;
  return 1.0;
}

// The mode annunciators: every one lit during the test, then the host's token.
FLOAT64 HOSTCALL StecAnnunciator(ELEMENT_HEADER* element) {
  if (StecTest.done != 0) return SourceOf(element);
  return 1.0;
}

FLOAT64 HOSTCALL StecVsSign(ELEMENT_HEADER* element) { return readout::VsSign(SourceOf(element)); }
FLOAT64 HOSTCALL StecVsThousands(ELEMENT_HEADER* element) { return readout::VsThousands(SourceOf(element)); }
FLOAT64 HOSTCALL StecVsHundreds(ELEMENT_HEADER* element) { return readout::VsHundreds(SourceOf(element)); }

// ---- Mouse functions --------------------------------------------------------

// Mode buttons and knob: one event each, whatever the power state or the test;
// the host decides what the event does.
int32_t HOSTCALL StecHdgPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApHeadingHold);
  return 0;
}

// NAV steps through its own three-press cycle and never reads the host's
// mode: NAV on, then GPS steering on, then both off.
int32_t HOSTCALL StecNavPress(PIXPOINT*, uint32_t) {
  switch (StecNavPressState) {
    case 0:
      host::TriggerKeyEvent(EvtApNavHoldOn);
      StecNavPressState = 1;
      break;
    case 1:
      host::TriggerKeyEvent(EvtGpsDrivesNavToggle);
      StecNavPressState = 2;
      break;
    default:
      host::TriggerKeyEvent(EvtApNavHoldOff);
      host::TriggerKeyEvent(EvtGpsDrivesNavToggle);
      StecNavPressState = 0;
      break;
  }
  return 0;
}

int32_t HOSTCALL StecAprPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApApproachHold);
  return 0;
}

int32_t HOSTCALL StecRevPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApBackCourseHold);
  return 0;
}

int32_t HOSTCALL StecAltPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApAltitudeHold);
  return 0;
}

int32_t HOSTCALL StecVsPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApVsHold);
  return 0;
}

// Called on the click and again at each repeat while the button is held.
int32_t HOSTCALL StecVsKnobUp(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApVsRefInc);
  return 0;
}

int32_t HOSTCALL StecVsKnobDown(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApVsRefDec);
  return 0;
}

// ---- Records ----------------------------------------------------------------

const FAILURE_RECORD kStecFaceFailures[] = {{0, 0, 0}};
const FAILURE_RECORD kStecIconFailures[] = {
    {kFailElectricalPanel, kFailActionHide, 0},
    {kFailAvionics, kFailActionHide, 0},
    {0, 0, 0},
};

constexpr uint32_t kStecFaceFlags = kImageBilinear | kImageErase | kImageTransparent;  // 0x83
constexpr uint32_t kStecIconFlags = kImageErase | kImageTransparent;                   // 0x3

constexpr ELEMENT_ICON StecIcon(const gauge::Spot& spot, uint32_t token, VALUE_CALLBACK callback,
                                ELEMENT_HEADER** next) {
  return gauge::Icon({spot.bitmap.id, spot.at, &StecGauge, next, kStecIconFailures, kStecIconFlags}, token,
                     callback, spot.bitmap.frames);
}

// The element tree is a chain in drawing order: row i lists the element drawn
// after the face (row 0) or after element i.
extern ELEMENT_HEADER* StecChain[13][2];

ELEMENT_STATIC StecFace =
    gauge::Static({stec55::kFace.id, {0, 0}, &StecGauge, StecChain[0], kStecFaceFailures, kStecFaceFlags});

// The test pattern covers the readout, GPSS and REV and lies under the other
// seven annunciators, which match its legends.
ELEMENT_ICON StecIcons[13] = {
    //       face spot           source token          value callback   next
    StecIcon(stec55::kSign,      VarApVsRef,           StecVsSign,      StecChain[1]),
    StecIcon(stec55::kHundreds,  VarApVsRef,           StecVsHundreds,  StecChain[2]),
    StecIcon(stec55::kThousands, VarApVsRef,           StecVsThousands, StecChain[3]),
    StecIcon(stec55::kGpss,      VarGpsDrivesNav,      StecAnnunciator, StecChain[4]),
    StecIcon(stec55::kRev,       VarApBackCourseLock,  StecAnnunciator, StecChain[5]),
    StecIcon(stec55::kPattern,   VarSimRate,           StecSelfTest,    StecChain[6]),
    StecIcon(stec55::kVs,        VarApVsLock,          StecAnnunciator, StecChain[7]),
    StecIcon(stec55::kGs,        VarApGlideslopeLock,  StecAnnunciator, StecChain[8]),
    StecIcon(stec55::kAlt,       VarApAltitudeLock,    StecAnnunciator, StecChain[9]),
    StecIcon(stec55::kApr,       VarApApproachLock,    StecAnnunciator, StecChain[10]),
    StecIcon(stec55::kNav,       VarApNavLock,         StecAnnunciator, StecChain[11]),
    StecIcon(stec55::kRdy,       VarAvionicsMaster,    StecReadyLight,  StecChain[12]),
    StecIcon(stec55::kHdg,       VarApHeadingLock,     StecAnnunciator, nullptr),
};

ELEMENT_HEADER* StecChain[13][2] = {
    {&StecIcons[0].header, nullptr},  {&StecIcons[1].header, nullptr},  {&StecIcons[2].header, nullptr},
    {&StecIcons[3].header, nullptr},  {&StecIcons[4].header, nullptr},  {&StecIcons[5].header, nullptr},
    {&StecIcons[6].header, nullptr},  {&StecIcons[7].header, nullptr},  {&StecIcons[8].header, nullptr},
    {&StecIcons[9].header, nullptr},  {&StecIcons[10].header, nullptr}, {&StecIcons[11].header, nullptr},
    {&StecIcons[12].header, nullptr},
};

ELEMENT_HEADER* StecElements = &StecFace.header;

using gauge::Child;
using gauge::EndParent;
using gauge::Parent;

// Each area's children are placed in its own box: a button is one child the
// size of the button, the knob two halves.
constexpr PIXBOX Whole(const PIXBOX& b) { return {0, 0, b.w, b.h}; }
constexpr PIXBOX RightHalf(const PIXBOX& b) { return {b.w / 2, 0, b.w - b.w / 2, b.h}; }
constexpr PIXBOX LeftHalf(const PIXBOX& b) { return {0, 0, b.w / 2, b.h}; }

using stec55::kAltButton;
using stec55::kAprButton;
using stec55::kHdgButton;
using stec55::kNavButton;
using stec55::kRevButton;
using stec55::kVsButton;
using stec55::kVsKnob;

const MOUSERECT kStecMouse[] = {
    Parent({0, 0, 0, 0}),  // the whole gauge
    Parent(kHdgButton, HelpApHeading),
    Child(Whole(kHdgButton), kCursorHand, kMouseLeftSingle, StecHdgPress),
    EndParent(),
    Parent(kNavButton, HelpApNav),
    Child(Whole(kNavButton), kCursorHand, kMouseLeftSingle, StecNavPress),
    EndParent(),
    Parent(kAprButton, HelpApApproach),
    Child(Whole(kAprButton), kCursorHand, kMouseLeftSingle, StecAprPress),
    EndParent(),
    Parent(kRevButton, HelpApBackCourse),
    Child(Whole(kRevButton), kCursorHand, kMouseLeftSingle, StecRevPress),
    EndParent(),
    Parent(kAltButton, HelpApAltitude),
    Child(Whole(kAltButton), kCursorHand, kMouseLeftSingle, StecAltPress),
    EndParent(),
    Parent(kVsButton, HelpApVs),
    Child(Whole(kVsButton), kCursorHand, kMouseLeftSingle, StecVsPress),
    EndParent(),
    Parent(kVsKnob, HelpApVsRef),
    Child(RightHalf(kVsKnob), kCursorUpArrow, kMouseClickRepeat, StecVsKnobUp),
    Child(LeftHalf(kVsKnob), kCursorDownArrow, kMouseClickRepeat, StecVsKnobDown),
    EndParent(),
    EndParent(),  // the whole gauge
    gauge::End(),
};
static_assert(RightHalf(kVsKnob).x == 25 && RightHalf(kVsKnob).w == 25 && LeftHalf(kVsKnob).w == 25,
              "the knob's halves");

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR StecGauge = gauge::Gauge("S_TEC55", &StecElements, 498, kStecMouse, StecCallback);

// What a person clicks and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(StecGauge, gauge::Named(StecFace.header, "face"), gauge::Named(StecIcons[0].header, "VS sign"),
             gauge::Named(StecIcons[1].header, "VS hundreds"), gauge::Named(StecIcons[2].header, "VS thousands"),
             gauge::Named(StecIcons[3].header, "GPSS light"), gauge::Named(StecIcons[4].header, "REV light"),
             gauge::Named(StecIcons[5].header, "test pattern"), gauge::Named(StecIcons[6].header, "VS light"),
             gauge::Named(StecIcons[7].header, "GS light"), gauge::Named(StecIcons[8].header, "ALT light"),
             gauge::Named(StecIcons[9].header, "APR light"), gauge::Named(StecIcons[10].header, "NAV light"),
             gauge::Named(StecIcons[11].header, "RDY light"), gauge::Named(StecIcons[12].header, "HDG light"),
             gauge::Named(StecHdgPress, "HDG"), gauge::Named(StecNavPress, "NAV"), gauge::Named(StecAprPress, "APR"),
             gauge::Named(StecRevPress, "REV"), gauge::Named(StecAltPress, "ALT"), gauge::Named(StecVsPress, "VS"),
             gauge::Named(StecVsKnobUp, "VS knob up"), gauge::Named(StecVsKnobDown, "VS knob down"))
