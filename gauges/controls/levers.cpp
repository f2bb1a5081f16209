// Throttle Lever and Mixture Lever: a knob sliding down a 224-pixel strip that
// follows the host's lever position, and a strip that sets the lever from the
// pointer's height when clicked or dragged. The two gauges differ in their
// bitmaps, token, event, width and help text alone; they keep no state.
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
// None: the host owns the levers.

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL LeverCallback(GAUGEHDR*, int32_t, uint32_t) {}

// ---- Mouse functions --------------------------------------------------------

// The knob's rest position is y 174; the pointer's travel over the strip maps
// 0..174 onto the lever's full range 16383..0.
constexpr int32_t kLeverTravel = controls::KnobRest(controls::kThrottle);
static_assert(kLeverTravel == 174 && controls::KnobRest(controls::kMixture) == kLeverTravel,
              "both knobs rest at y 174");
constexpr int32_t kLeverFull = 16383;

constexpr int32_t LeverValue(int32_t y) {
  if (y > kLeverTravel) {
    y = kLeverTravel;
  } else if (y < 0) {
    y = 0;
  }
  return kLeverFull - (y * kLeverFull) / kLeverTravel;
}

// The rule over the strip is tested through the host (controls_test); a
// pointer as far off the strip as a host can report clamps without overflow.
static_assert(LeverValue(INT32_MAX) == 0 && LeverValue(INT32_MIN) == kLeverFull, "drag rule at the extremes");

// One event per call, also when the value repeats: the host owns the lever.
template <uint32_t kEvent>
int32_t HOSTCALL LeverDrag(PIXPOINT* point, uint32_t) {
  if (point == nullptr) return 0;
  host::TriggerKeyEvent(kEvent, static_cast<uint32_t>(LeverValue(point->y)));
  return 0;
}

// ---- Records ----------------------------------------------------------------

// Engine failure, action none: the lever goes on drawing and working.
const FAILURE_RECORD kLeverFailures[] = {{kFailEngine, kFailActionNone, 0}, {0, 0, 0}};

constexpr uint32_t kStripFlags = kImageTransparent | kImageErase | kImageBilinear;
constexpr uint32_t kKnobFlags = kImageTransparent | kImageErase;

// The knob at rest at the foot of its travel, lifted by the lever's position:
// -0.01 pixels per lever unit, so 16383 lifts it about 164 pixels.
constexpr ELEMENT_SLIDER LeverKnob(const controls::Lever& l, uint32_t token, GAUGEHDR* lever) {
  return gauge::SliderY({l.knob.id, {0, controls::KnobRest(l)}, lever, nullptr, kLeverFailures, kKnobFlags}, token,
                        -0.01);
}

// The whole strip.
constexpr PIXBOX StripArea(const controls::Lever& l) { return {0, 0, l.strip.w, l.strip.h}; }

using gauge::Child;
using gauge::End;
using gauge::EndParent;
using gauge::Parent;

// Throttle: a black grip.
ELEMENT_SLIDER ThrottleKnob = LeverKnob(controls::kThrottle, VarThrottleLever, &ThrottleGauge);
ELEMENT_HEADER* ThrottleFaceNext[] = {&ThrottleKnob.header, nullptr};
ELEMENT_STATIC ThrottleFace = gauge::Static(
    {controls::kThrottle.strip.id, {0, 0}, &ThrottleGauge, ThrottleFaceNext, kLeverFailures, kStripFlags});
ELEMENT_HEADER* ThrottleElements = &ThrottleFace.header;

const MOUSERECT kThrottleMouse[] = {
    Parent({0, 0, 0, 0}, HelpThrottle),
    Child(StripArea(controls::kThrottle), kCursorHand, kMouseClickDrag, LeverDrag<EvtThrottleSet>),
    EndParent(),
    End(),
};

// Mixture: a red fluted knob.
ELEMENT_SLIDER MixtureKnob = LeverKnob(controls::kMixture, VarMixtureLever, &MixtureGauge);
ELEMENT_HEADER* MixtureFaceNext[] = {&MixtureKnob.header, nullptr};
ELEMENT_STATIC MixtureFace =
    gauge::Static({controls::kMixture.strip.id, {0, 0}, &MixtureGauge, MixtureFaceNext, kLeverFailures, kStripFlags});
ELEMENT_HEADER* MixtureElements = &MixtureFace.header;

const MOUSERECT kMixtureMouse[] = {
    Parent({0, 0, 0, 0}, HelpMixture),
    Child(StripArea(controls::kMixture), kCursorHand, kMouseClickDrag, LeverDrag<EvtMixtureSet>),
    EndParent(),
    End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR ThrottleGauge = gauge::Gauge("Throttle Lever", &ThrottleElements, 89, kThrottleMouse, LeverCallback);
GAUGEHDR MixtureGauge = gauge::Gauge("Mixture Lever", &MixtureElements, 60, kMixtureMouse, LeverCallback);

// What a person drags and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(ThrottleGauge, gauge::Named(ThrottleFace.header, "strip"), gauge::Named(ThrottleKnob.header, "knob"),
             gauge::Named(LeverDrag<EvtThrottleSet>, "lever"))
TALVOR_NAMES(MixtureGauge, gauge::Named(MixtureFace.header, "strip"), gauge::Named(MixtureKnob.header, "knob"),
             gauge::Named(LeverDrag<EvtMixtureSet>, "lever"))
