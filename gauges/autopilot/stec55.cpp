// S_TEC55: the autopilot's mode panel. Six mode buttons and a vertical-speed
// knob that send the host its autopilot events, a display window of mode
// annunciators and a vertical-speed readout that show the host's autopilot
// variables, and a six-second display test each time avionics power comes on.
// The autopilot itself lives in the host.
#include <cstdint>

#include "gauges/build.h"
#include "gauges/display_test.h"
#include "gauges/gauge_table.h"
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

constexpr ELEMENT_ICON StecIcon(uint32_t bitmap, uint32_t frames, PIXPOINT position, uint32_t token,
                                VALUE_CALLBACK callback, ELEMENT_HEADER** next) {
  return gauge::Icon({bitmap, position, &StecGauge, next, kStecIconFailures, kStecIconFlags}, token, callback,
                     frames);
}

// The element tree is a chain in drawing order: row i lists the element drawn
// after the face (row 0) or after element i.
extern ELEMENT_HEADER* StecChain[13][2];

ELEMENT_STATIC StecFace =
    gauge::Static({0x1100, {0, 0}, &StecGauge, StecChain[0], kStecFaceFailures, kStecFaceFlags});

// The test pattern covers the readout, GPSS and REV and lies under the other
// seven annunciators, which match its legends.
ELEMENT_ICON StecIcons[13] = {
    //       bitmap  frames  position     source token          value callback   next
    StecIcon(0x11b0, 3,      {427, 29},   VarApVsRef,           StecVsSign,      StecChain[1]),   // readout sign
    StecIcon(0x11a0, 10,     {455, 29},   VarApVsRef,           StecVsHundreds,  StecChain[2]),   // hundreds digit
    StecIcon(0x11a0, 10,     {440, 29},   VarApVsRef,           StecVsThousands, StecChain[3]),   // thousands digit
    StecIcon(0x1190, 2,      {203, 28},   VarGpsDrivesNav,      StecAnnunciator, StecChain[4]),   // GPSS
    StecIcon(0x1180, 2,      {221, 32},   VarApBackCourseLock,  StecAnnunciator, StecChain[5]),   // REV
    StecIcon(0x1102, 1,      {29, 24},    VarSimRate,           StecSelfTest,    StecChain[6]),   // test pattern
    StecIcon(0x1170, 2,      {396, 32},   VarApVsLock,          StecAnnunciator, StecChain[7]),   // VS
    StecIcon(0x1160, 2,      {366, 32},   VarApGlideslopeLock,  StecAnnunciator, StecChain[8]),   // GS
    StecIcon(0x1150, 2,      {325, 32},   VarApAltitudeLock,    StecAnnunciator, StecChain[9]),   // ALT
    StecIcon(0x1140, 2,      {153, 32},   VarApApproachLock,    StecAnnunciator, StecChain[10]),  // APR
    StecIcon(0x1130, 2,      {96, 32},    VarApNavLock,         StecAnnunciator, StecChain[11]),  // NAV
    StecIcon(0x1120, 2,      {76, 27},    VarAvionicsMaster,    StecReadyLight,  StecChain[12]),  // RDY
    StecIcon(0x1110, 2,      {36, 32},    VarApHeadingLock,     StecAnnunciator, nullptr),        // HDG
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

const MOUSERECT kStecMouse[] = {
    Parent({0, 0, 0, 0}),  // the whole gauge
    Parent({32, 72, 37, 30}, HelpApHeading),  // HDG
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecHdgPress),
    EndParent(),
    Parent({101, 75, 37, 30}, HelpApNav),  // NAV
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecNavPress),
    EndParent(),
    Parent({165, 75, 37, 30}, HelpApApproach),  // APR
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecAprPress),
    EndParent(),
    Parent({233, 75, 37, 30}, HelpApBackCourse),  // REV
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecRevPress),
    EndParent(),
    Parent({298, 75, 37, 30}, HelpApAltitude),  // ALT
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecAltPress),
    EndParent(),
    Parent({365, 75, 37, 30}, HelpApVs),  // VS
    Child({0, 0, 37, 30}, kCursorHand, kMouseLeftSingle, StecVsPress),
    EndParent(),
    Parent({426, 67, 50, 46}, HelpApVsRef),  // VS knob
    Child({25, 0, 25, 46}, kCursorUpArrow, kMouseClickRepeat, StecVsKnobUp),     // right half
    Child({0, 0, 25, 46}, kCursorDownArrow, kMouseClickRepeat, StecVsKnobDown),  // left half
    EndParent(),
    EndParent(),  // the whole gauge
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR StecGauge = gauge::Gauge("S_TEC55", &StecElements, 498, kStecMouse, StecCallback);
