// Spoiler: draws nothing; at every pre-update while the aircraft is on the
// ground it sends the host the spoiler event.
#include <cstdint>

#include "gauges/build.h"
#include "gauges/controls/controls_layout.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "host/catalogue.h"
#include "host/host.h"
#include "host/module_vars.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------

MODULE_VAR& SpoilerOnGround = host::ModuleVar<VarOnGround>;

// ---- Value callbacks --------------------------------------------------------

void HOSTCALL SpoilerCallback(GAUGEHDR*, int32_t service_id, uint32_t) {
  if (service_id != kServicePreUpdate) return;
  if (host::Read(SpoilerOnGround) != 0.0) host::TriggerKeyEvent(EvtSpoiler, 0);
}

// ---- Mouse functions --------------------------------------------------------
// None: the gauge takes no input.

// ---- Records ----------------------------------------------------------------

const FAILURE_RECORD kSpoilerFailures[] = {{0, 0, 0}};

// Pure black throughout: with transparency nothing of it is drawn.
constexpr uint32_t kSpoilerFlags = kImageTransparent | kImageErase | kImageBilinear;
ELEMENT_STATIC SpoilerFace =
    gauge::Static({controls::kSpoilerFace.id, {0, 0}, &SpoilerGauge, nullptr, kSpoilerFailures, kSpoilerFlags});
ELEMENT_HEADER* SpoilerElements = &SpoilerFace.header;

// One parent over the whole gauge, without a child.
const MOUSERECT kSpoilerMouse[] = {
    gauge::Parent({0, 0, controls::kSpoilerFace.w, controls::kSpoilerFace.h}),
    gauge::EndParent(),
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR SpoilerGauge = gauge::Gauge("Spoiler", &SpoilerElements, 78, kSpoilerMouse, SpoilerCallback);

// What a person sees, by name (for the emulator; not in the module).
TALVOR_NAMES(SpoilerGauge, gauge::Named(SpoilerFace.header, "face"))
