// Airspeed: a needle indicator for 0 to 200 knots over a non-linear scale,
// whose tooltip shows the ground speed from the host's GPS record.
#include <array>
#include <cstring>

#include "gauges/airspeed/airspeed_layout.h"
#include "gauges/build.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "gauges/needle.h"
#include "host/catalogue.h"
#include "host/host.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------

// The host's GPS record once bound, read in place; never released.
const void* AirspeedGpsRecord = nullptr;

// ---- Value callbacks --------------------------------------------------------

// Binds the GPS record at pre-draw, again and again while the host has none,
// never again once it has handed one back.
void HOSTCALL AirspeedCallback(GAUGEHDR*, int32_t service_id, uint32_t) {
  if (service_id != kServicePreDraw || AirspeedGpsRecord != nullptr) return;
  MODULE_VAR gps = {};
  host::InitializeVarByName(gps, kGpsDataName);
  AirspeedGpsRecord = gps.var_ptr;
}

extern ELEMENT_NEEDLE AirspeedNeedle;

// The indicated airspeed as the host refreshed it into the needle's source:
// the table does the scaling, and speeds beyond it are the host's to place.
FLOAT64 HOSTCALL AirspeedNeedleValue(ELEMENT_HEADER*) { return AirspeedNeedle.source.value; }

// ---- Mouse functions --------------------------------------------------------

// The ground speed in knots; 0 without a record or with one too short to hold
// the field. The record is read byte-wise: the host guarantees no alignment.
FLOAT64 HOSTCALL GroundSpeedTooltipValue(FLOAT64, uint32_t, const char*, MODULE_VAR*, GAUGEHDR*) {
  if (AirspeedGpsRecord == nullptr) return 0.0;
  const auto* bytes = static_cast<const unsigned char*>(AirspeedGpsRecord);
  uint32_t size = 0;
  std::memcpy(&size, bytes, sizeof size);
  if (size < kGpsRecordMinSize) return 0.0;
  FLOAT64 metres_per_second = 0.0;
  std::memcpy(&metres_per_second, bytes + kGpsGroundSpeedOffset, sizeof metres_per_second);
  return metres_per_second * kKnotsPerMetrePerSecond;
}

// ---- Records ----------------------------------------------------------------

const FAILURE_RECORD kAirspeedFaceFailures[] = {{0, 0, 0}};
const FAILURE_RECORD kAirspeedNeedleFailures[] = {
    {kFailPitotStatic, kFailActionZero, 0},
    {kFailAirspeed, kFailActionZero, 0},
    {0, 0, 0},
};

std::array<NONLINEARITY, airspeed::kScaleCount> AirspeedNeedleTable = gauge::NeedleTable(airspeed::kScale);

ELEMENT_NEEDLE AirspeedNeedle = gauge::Needle(
    {airspeed::kNeedle.bitmap.id, airspeed::kNeedle.at, &AirspeedGauge, nullptr, kAirspeedNeedleFailures,
     kImageBilinear | kImageErase | kImageTransparent},
    airspeed::kNeedlePivot, VarAirspeed, AirspeedNeedleValue, AirspeedNeedleTable.data(), AirspeedNeedleTable.size());
ELEMENT_HEADER* AirspeedFaceNext[] = {&AirspeedNeedle.header, nullptr};

ELEMENT_STATIC AirspeedFace = gauge::Static({airspeed::kFace.id, {0, 0}, &AirspeedGauge, AirspeedFaceNext,
                                             kAirspeedFaceFailures, kImageBilinear | kImageErase | kImageTransparent});
ELEMENT_HEADER* AirspeedElements = &AirspeedFace.header;

// One argument, no source: the callback alone gives the number.
MOUSE_ARG GroundSpeedTooltipArgs[] = {
    {gauge::Source(0), GroundSpeedTooltipValue},
    {gauge::Source(0), nullptr},
};

const MOUSERECT kAirspeedMouse[] = {
    gauge::Parent({0, 0, 0, 0}),
    gauge::Tooltip("Airspeed Indicator - Ground Speed: %1!d! knots", GroundSpeedTooltipArgs),
    gauge::EndParent(),
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR AirspeedGauge = gauge::Gauge("Airspeed", &AirspeedElements, 306, kAirspeedMouse, AirspeedCallback);

// What a person sees, by name (for the emulator; not in the module).
TALVOR_NAMES(AirspeedGauge, gauge::Named(AirspeedFace.header, "face"), gauge::Named(AirspeedNeedle.header, "needle"))
