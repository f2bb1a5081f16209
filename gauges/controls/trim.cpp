// Elevator Trim: the top of a control-stick grip with its thumb trim rocker.
// Holding a side of the rocker trims nose-up or nose-down at every repeat and
// shows the rocker pushed that way for the update; the middle button toggles
// the autopilot.
#include <cstdint>

#include "gauges/build.h"
#include "gauges/controls/controls_layout.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "host/catalogue.h"
#include "host/host.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------

// Set by a press, cleared at every post-update: each press shows for one update.
int32_t TrimUpPressed = 0;
int32_t TrimDownPressed = 0;

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL TrimCallback(GAUGEHDR*, int32_t service_id, uint32_t) {
  if (service_id != kServicePostUpdate) return;
  TrimUpPressed = 0;
  TrimDownPressed = 0;
}

// Frame 0 the rocker pushed up (toward the lower left), frame 1 pushed down;
// up wins when both were pressed.
FLOAT64 HOSTCALL TrimSwitchIcon(ELEMENT_HEADER*) {
  if (TrimUpPressed != 0) return 0.0;
  if (TrimDownPressed != 0) return 1.0;
  return -1.0;
}

// ---- Mouse functions --------------------------------------------------------

int32_t HOSTCALL TrimUpPress(PIXPOINT*, uint32_t) {
  TrimUpPressed = 1;
  host::TriggerKeyEvent(EvtElevTrimUp, 0);
  return 0;
}

int32_t HOSTCALL TrimDownPress(PIXPOINT*, uint32_t) {
  TrimDownPressed = 1;
  host::TriggerKeyEvent(EvtElevTrimDown, 0);
  return 0;
}

int32_t HOSTCALL TrimApPress(PIXPOINT*, uint32_t) {
  host::TriggerKeyEvent(EvtApMaster, 0);
  return 0;
}

// ---- Records ----------------------------------------------------------------

const FAILURE_RECORD kTrimFailures[] = {{kFailElectricalPanel, kFailActionHide, 0}, {0, 0, 0}};

// The pushed pictures cover the whole face.
ELEMENT_ICON TrimSwitch =
    gauge::Icon({controls::kTrimPushed.id, {0, 0}, &TrimGauge, nullptr, kTrimFailures, kImageTransparent | kImageErase},
                0, TrimSwitchIcon, controls::kTrimPushed.frames);
ELEMENT_HEADER* TrimFaceNext[] = {&TrimSwitch.header, nullptr};
constexpr uint32_t kTrimGripFlags = kImageTransparent | kImageErase | kImageBilinear;
ELEMENT_STATIC TrimFace =
    gauge::Static({controls::kTrimGrip.id, {0, 0}, &TrimGauge, TrimFaceNext, kTrimFailures, kTrimGripFlags});
ELEMENT_HEADER* TrimElements = &TrimFace.header;

using gauge::Child;
using gauge::EndParent;
using gauge::Parent;

// Three top-level parents, no outer one.
constexpr PIXBOX Whole(const PIXBOX& b) { return {0, 0, b.w, b.h}; }

const MOUSERECT kTrimMouse[] = {
    Parent(controls::kTrimNoseUp, HelpElevatorTrim),
    Child(Whole(controls::kTrimNoseUp), kCursorUpArrow, kMouseClickRepeat, TrimUpPress),
    EndParent(),
    Parent(controls::kTrimNoseDown, HelpElevatorTrim),
    Child(Whole(controls::kTrimNoseDown), kCursorDownArrow, kMouseClickRepeat, TrimDownPress),
    EndParent(),
    Parent(controls::kTrimAp, HelpApMaster),
    Child(Whole(controls::kTrimAp), kCursorHand, kMouseLeftSingle, TrimApPress),
    EndParent(),
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

// 60 mm wide by default although the picture is 152 pixels wide.
GAUGEHDR TrimGauge = gauge::Gauge("Elevator Trim", &TrimElements, 60, kTrimMouse, TrimCallback);

// What a person clicks and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(TrimGauge, gauge::Named(TrimFace.header, "grip"), gauge::Named(TrimSwitch.header, "rocker"),
             gauge::Named(TrimUpPress, "nose up"), gauge::Named(TrimDownPress, "nose down"), gauge::Named(TrimApPress, "A/P"))
