// Davtron 803: a digital clock. The upper window shows the bus voltage or the
// outside air temperature (F or C); the lower window UTC, local time, a flight
// timer or an elapsed timer. The timers count changes of the host's local-clock
// second, stepped by the first lower digit each time the host evaluates it.
#include <cmath>
#include <cstdint>
#include <limits>

#include "gauges/build.h"
#include "gauges/clock/clock_layout.h"
#include "gauges/gauge_table.h"
#include "gauges/names.h"
#include "host/catalogue.h"
#include "host/convert.h"
#include "host/host.h"
#include "host/module_vars.h"
#include "host/records.h"

namespace {

// ---- State ------------------------------------------------------------------

enum : int32_t { kUpperVolts = 1, kUpperFahrenheit = 2, kUpperCelsius = 3 };
enum : int32_t { kLowerUtc = 1, kLowerLocal = 2, kLowerFlight = 3, kLowerElapsed = 4 };

int32_t ClockUpperMode = kUpperVolts;
int32_t ClockLowerMode = kLowerLocal;

int32_t FlightSeconds = 0;
int32_t FlightLastSecond = 0;
int32_t FlightSecondSeeded = 0;

int32_t ElapsedSeconds = 0;
int32_t ElapsedLastSecond = 0;
int32_t ElapsedRunning = 0;
int32_t ElapsedResetPending = 0;

int32_t FlightSplitHours = 0;
int32_t FlightSplitMinutes = 0;
int32_t FlightSplitSeconds = 0;
int32_t ElapsedSplitHours = 0;
int32_t ElapsedSplitMinutes = 0;
int32_t ElapsedSplitSeconds = 0;

int32_t FlightHoursShown = 0;   // never cleared
int32_t ElapsedHoursShown = 0;  // cleared with the elapsed timer

// The host tokens this gauge reads, each refreshed right before it is read.
MODULE_VAR& ClockHourVar = host::ModuleVar<VarClockHour>;
MODULE_VAR& ClockMinuteVar = host::ModuleVar<VarClockMinute>;
MODULE_VAR& ClockSecondVar = host::ModuleVar<VarClockSecond>;
MODULE_VAR& ZuluHourVar = host::ModuleVar<VarZuluHour>;
MODULE_VAR& ZuluMinuteVar = host::ModuleVar<VarZuluMinute>;
MODULE_VAR& OnGroundVar = host::ModuleVar<VarOnGround>;
MODULE_VAR& BusVoltageVar = host::ModuleVar<VarBusVoltage>;
MODULE_VAR& OutsideAirTempVar = host::ModuleVar<VarOutsideAirTemp>;

constexpr float kHidden = -1.0f;

// ---- Value callbacks --------------------------------------------------------

// The current second: the local-clock second as last refreshed, truncated.
int32_t CurrentSecond() { return host::TruncToInt32(ClockSecondVar.value); }

// A counter that stops at its limit: no host clock can make it wrap.
void CountOne(int32_t& counter) {
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;
}

// Digits are worked out in 32-bit float. An x87 build may keep excess
// precision in registers; a store through memory narrows on every target.
float Narrow(double value) {
  volatile float narrowed = host::ToFloat(value);
  return narrowed;
}

// What a lower cell shows for its integer rule: a value of 10 or more keeps
// its last digit (hours and minutes show their last two digits, so a timer
// rolls over at 100 hours); a negative value leaves the cell dark.
FLOAT64 LowerCell(int32_t value) {
  if (value < 0) return kHidden;
  return static_cast<FLOAT64>(value % 10);
}

// What an upper cell shows. The window has two whole digits and no sign:
// a reading of 100 or more pegs every cell at 9 (99.9), a negative or NaN
// cell is dark, and a second or third cell that the 32-bit narrowing has
// carried to 10 (27.99999999 V) shows the 0 the whole figure moved to.
FLOAT64 UpperCell(double reading, double cell) {
  if (std::isnan(reading) || std::isnan(cell)) return kHidden;
  if (Narrow(reading) >= 100.0f) return 9.0f;
  const float v = Narrow(cell);
  if (v < 0.0f) return kHidden;
  if (v >= 10.0f) return std::fmod(v, 10.0f);
  return v;
}

// The counting step, run first by every evaluation of ClockLowerDigit1.
void ClockTimerStep() {
  host::LookupVar(ClockHourVar);
  host::LookupVar(ClockSecondVar);
  host::LookupVar(ZuluHourVar);
  host::LookupVar(OnGroundVar);
  const int32_t s = CurrentSecond();

  if (ElapsedRunning == 1 && ElapsedResetPending == 0) {
    if (s != ElapsedLastSecond) {
      CountOne(ElapsedSeconds);
      ElapsedLastSecond = s;
    }
  } else if (ElapsedResetPending == 1) {
    ElapsedSeconds = 0;
    ElapsedResetPending = 0;
    ElapsedRunning = 0;
    ElapsedHoursShown = 0;
  }

  if (OnGroundVar.value == 0.0 && s != FlightLastSecond) {
    CountOne(FlightSeconds);
    FlightLastSecond = s;
  }
}

// Splits the shown timer into hours, minutes and seconds; its hours flag is
// set at the first whole hour.
void ClockTimerSplit(int32_t n, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& hours_shown) {
  seconds = n % 60;
  minutes = (n / 60) % 60;
  hours = n / 3600;
  if (hours > 0) hours_shown = 1;
}

// The lower window's two pairs of digits: hours and minutes, or a timer's
// minutes and seconds until its first hour.
struct LowerPairs {
  int32_t first;
  int32_t second;
};

// UT and LT from the hour and minute records as last refreshed.
LowerPairs WallClock() {
  if (ClockLowerMode == kLowerUtc) {
    int32_t h = host::TruncToInt32(ZuluHourVar.value);
    if (h < 0) h += 24;
    return {h, host::TruncToInt32(ZuluMinuteVar.value)};
  }
  return {host::TruncToInt32(ClockHourVar.value), host::TruncToInt32(ClockMinuteVar.value)};
}

bool ShowingTimer() { return ClockLowerMode == kLowerFlight || ClockLowerMode == kLowerElapsed; }

// The shown timer as (first pair, second pair): minutes and seconds until its
// hours flag is set, hours and minutes from then on.
LowerPairs TimerPairs() {
  const bool flight = ClockLowerMode == kLowerFlight;
  const int32_t hours_shown = flight ? FlightHoursShown : ElapsedHoursShown;
  const int32_t hours = flight ? FlightSplitHours : ElapsedSplitHours;
  const int32_t minutes = flight ? FlightSplitMinutes : ElapsedSplitMinutes;
  const int32_t seconds = flight ? FlightSplitSeconds : ElapsedSplitSeconds;
  return hours_shown ? LowerPairs{hours, minutes} : LowerPairs{minutes, seconds};
}

FLOAT64 HOSTCALL ClockLowerDigit1(ELEMENT_HEADER*) {
  ClockTimerStep();
  if (ClockLowerMode == kLowerFlight) {
    ClockTimerSplit(FlightSeconds, FlightSplitHours, FlightSplitMinutes, FlightSplitSeconds, FlightHoursShown);
  } else if (ClockLowerMode == kLowerElapsed) {
    ClockTimerSplit(ElapsedSeconds, ElapsedSplitHours, ElapsedSplitMinutes, ElapsedSplitSeconds, ElapsedHoursShown);
  }
  if (ShowingTimer()) return LowerCell(TimerPairs().first / 10);
  const int32_t h = WallClock().first;
  if (h < 10) return ClockLowerMode == kLowerUtc ? 0.0f : kHidden;
  return LowerCell(h / 10);
}

FLOAT64 HOSTCALL ClockLowerDigit2(ELEMENT_HEADER*) {
  host::LookupVar(ClockHourVar);
  host::LookupVar(ZuluHourVar);
  if (ShowingTimer()) return LowerCell(TimerPairs().first % 10);
  return LowerCell(WallClock().first % 10);
}

FLOAT64 HOSTCALL ClockLowerDigit3(ELEMENT_HEADER*) {
  host::LookupVar(ClockMinuteVar);
  host::LookupVar(ZuluMinuteVar);
  if (ShowingTimer()) return LowerCell(TimerPairs().second / 10);
  const int32_t m = WallClock().second;
  return m < 10 ? 0.0f : LowerCell(m / 10);
}

FLOAT64 HOSTCALL ClockLowerDigit4(ELEMENT_HEADER*) {
  host::LookupVar(ClockMinuteVar);
  host::LookupVar(ZuluMinuteVar);
  if (ShowingTimer()) return LowerCell(TimerPairs().second % 10);
  return LowerCell(WallClock().second % 10);
}

FLOAT64 HOSTCALL ClockColonBlink(ELEMENT_HEADER*) {
  const int32_t s = host::TruncToInt32(host::Read(ClockSecondVar));
  return s % 2 == 0 ? kHidden : 0.0f;
}

FLOAT64 HOSTCALL ClockLowerModeLight(ELEMENT_HEADER*) { return ClockLowerMode - 1; }
FLOAT64 HOSTCALL ClockUpperModeLight(ELEMENT_HEADER*) { return ClockUpperMode - 1; }

// The upper window's reading: volts, or the temperature converted and clamped.
double UpperReading() {
  if (ClockUpperMode == kUpperVolts) return host::Read(BusVoltageVar);
  const double value = host::Read(OutsideAirTempVar);
  double t = ClockUpperMode == kUpperFahrenheit ? value * 256.0 * 9.0 / 5.0 + 32.0 : value * 256.0;
  if (t > 999.0) {
    t = 999.0;
  } else if (t < -99.0) {
    t = -99.0;
  }
  return t;
}

// trunc() of a reading, saturating: a reading too large for it is pegged or
// dark before its cell is shown.
double TruncSaturating(double x) { return static_cast<double>(host::TruncToInt32(x)); }

// In volts the figure is the 32-bit Vs, but the whole parts come from the
// full 64-bit V, so a V just below a whole number can carry a cell to 10.
FLOAT64 HOSTCALL ClockUpperDigit1(ELEMENT_HEADER*) {
  const double r = UpperReading();
  if (r < 10.0) return kHidden;
  const double figure = ClockUpperMode == kUpperVolts ? static_cast<double>(Narrow(r)) : r;
  return UpperCell(r, figure / 10.0);
}

FLOAT64 HOSTCALL ClockUpperDigit2(ELEMENT_HEADER*) {
  const double r = UpperReading();
  const double figure = ClockUpperMode == kUpperVolts ? static_cast<double>(Narrow(r)) : r;
  return UpperCell(r, figure - 10.0 * TruncSaturating(r / 10.0));
}

FLOAT64 HOSTCALL ClockUpperDigit3(ELEMENT_HEADER*) {
  const double r = UpperReading();
  const double figure = ClockUpperMode == kUpperVolts ? static_cast<double>(Narrow(r)) : r;
  return UpperCell(r, (figure - TruncSaturating(r)) * 10.0);
}

// Seeds the flight timer's last second at the first pre-draw.
void HOSTCALL ClockCallback(GAUGEHDR*, int32_t service_id, uint32_t) {
  if (service_id != kServicePreDraw || FlightSecondSeeded != 0) return;
  host::LookupVar(ClockSecondVar);
  FlightLastSecond = CurrentSecond();
  FlightSecondSeeded = 1;
}

// ---- Mouse functions --------------------------------------------------------

int32_t HOSTCALL ClockOatVoltsPress(PIXPOINT*, uint32_t) {
  if (++ClockUpperMode > kUpperCelsius) ClockUpperMode = kUpperVolts;
  return 0;
}

int32_t HOSTCALL ClockSelectPress(PIXPOINT*, uint32_t) {
  if (++ClockLowerMode > kLowerElapsed) ClockLowerMode = kLowerUtc;
  return 0;
}

// In ET mode alone: start, or stop and clear at the next counting step.
int32_t HOSTCALL ClockControlPress(PIXPOINT*, uint32_t) {
  if (ClockLowerMode != kLowerElapsed) return 0;
  if (ElapsedRunning == 0) {
    host::LookupVar(ClockSecondVar);
    ElapsedLastSecond = CurrentSecond();
    ElapsedRunning = 1;
    ElapsedResetPending = 0;
  } else {
    ElapsedRunning = 0;
    ElapsedResetPending = 1;
  }
  return 0;
}

// ---- Records ----------------------------------------------------------------

constexpr uint32_t kFaceFlags = kImageBilinear | kImageErase | kImageTransparent;
constexpr uint32_t kIconFlags = kImageErase | kImageTransparent;

const FAILURE_RECORD kClockFaceFailures[] = {{0, 0, 0}};
const FAILURE_RECORD kClockFailures[] = {{kFailElectricalPanel, kFailActionHide, 0}, {0, 0, 0}};

constexpr ELEMENT_ICON ClockIcon(const gauge::Spot& spot, VALUE_CALLBACK callback, ELEMENT_HEADER** next) {
  return gauge::Icon({spot.bitmap.id, spot.at, &ClockGauge, next, kClockFailures, kIconFlags}, 0, callback,
                     spot.bitmap.frames);
}

// The element tree is a chain in drawing order: row i lists the element drawn
// after the face (row 0) or after element i. Icons have no source: their
// values come from their callbacks, frame n is bitmap + n.
extern ELEMENT_HEADER* ClockChain[11][2];

ELEMENT_STATIC ClockFace =
    gauge::Static({davtron::kFace.id, {0, 0}, &ClockGauge, ClockChain[0], kClockFaceFailures, kFaceFlags});
//                                              face spot           value callback       next
ELEMENT_ICON ClockColon = ClockIcon(           davtron::kColon,     ClockColonBlink,     ClockChain[1]);
ELEMENT_ICON ClockLowerDigit4Icon = ClockIcon( davtron::kLower4,    ClockLowerDigit4,    ClockChain[2]);
ELEMENT_ICON ClockLowerDigit3Icon = ClockIcon( davtron::kLower3,    ClockLowerDigit3,    ClockChain[3]);
ELEMENT_ICON ClockLowerDigit2Icon = ClockIcon( davtron::kLower2,    ClockLowerDigit2,    ClockChain[4]);
ELEMENT_ICON ClockLowerDigit1Icon = ClockIcon( davtron::kLower1,    ClockLowerDigit1,    ClockChain[5]);
ELEMENT_ICON ClockLowerModeIcon = ClockIcon(   davtron::kLowerMode, ClockLowerModeLight, ClockChain[6]);
ELEMENT_ICON ClockUpperModeIcon = ClockIcon(   davtron::kUpperUnit, ClockUpperModeLight, ClockChain[7]);
ELEMENT_ICON ClockUpperDigit3Icon = ClockIcon( davtron::kUpper3,    ClockUpperDigit3,    ClockChain[8]);
ELEMENT_ICON ClockUpperDigit2Icon = ClockIcon( davtron::kUpper2,    ClockUpperDigit2,    ClockChain[9]);
ELEMENT_ICON ClockUpperDigit1Icon = ClockIcon( davtron::kUpper1,    ClockUpperDigit1,    ClockChain[10]);
ELEMENT_STATIC ClockPoint = gauge::Static(
    {davtron::kPoint.bitmap.id, davtron::kPoint.at, &ClockGauge, nullptr, kClockFailures, kFaceFlags});

ELEMENT_HEADER* ClockChain[11][2] = {
    {&ClockColon.header, nullptr},           {&ClockLowerDigit4Icon.header, nullptr},
    {&ClockLowerDigit3Icon.header, nullptr}, {&ClockLowerDigit2Icon.header, nullptr},
    {&ClockLowerDigit1Icon.header, nullptr}, {&ClockLowerModeIcon.header, nullptr},
    {&ClockUpperModeIcon.header, nullptr},   {&ClockUpperDigit3Icon.header, nullptr},
    {&ClockUpperDigit2Icon.header, nullptr}, {&ClockUpperDigit1Icon.header, nullptr},
    {&ClockPoint.header, nullptr},
};

ELEMENT_HEADER* ClockElements = &ClockFace.header;

using gauge::Child;

const MOUSERECT kClockMouse[] = {
    gauge::Parent({0, 0, 0, 0}),
    Child(davtron::kOatVoltsButton, kCursorHand, kMouseLeftSingle, ClockOatVoltsPress),
    Child(davtron::kSelectButton, kCursorHand, kMouseLeftSingle, ClockSelectPress),
    Child(davtron::kControlButton, kCursorHand, kMouseLeftSingle, ClockControlPress),
    gauge::EndParent(),
    gauge::End(),
};

}  // namespace

// ---- Header -----------------------------------------------------------------

GAUGEHDR ClockGauge = gauge::Gauge("Davtron 803", &ClockElements, 205, kClockMouse, ClockCallback);

// What a person clicks and sees, by name (for the emulator; not in the module).
TALVOR_NAMES(ClockGauge, gauge::Named(ClockFace.header, "face"), gauge::Named(ClockColon.header, "colon"),
             gauge::Named(ClockLowerDigit4Icon.header, "lower digit 4"), gauge::Named(ClockLowerDigit3Icon.header, "lower digit 3"),
             gauge::Named(ClockLowerDigit2Icon.header, "lower digit 2"), gauge::Named(ClockLowerDigit1Icon.header, "lower digit 1"),
             gauge::Named(ClockLowerModeIcon.header, "lower mode"), gauge::Named(ClockUpperModeIcon.header, "upper unit"),
             gauge::Named(ClockUpperDigit3Icon.header, "upper digit 3"), gauge::Named(ClockUpperDigit2Icon.header, "upper digit 2"),
             gauge::Named(ClockUpperDigit1Icon.header, "upper digit 1"), gauge::Named(ClockPoint.header, "point"),
             gauge::Named(ClockOatVoltsPress, "OAT/VOLTS"), gauge::Named(ClockSelectPress, "SELECT"),
             gauge::Named(ClockControlPress, "CONTROL"))
